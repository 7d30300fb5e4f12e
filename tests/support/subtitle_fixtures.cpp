/*
 * Makes bitmap subtitle packets with libavcodec and muxes them beside a clip with libavformat.
 * EncodeBoxEvents turns each box into a one-rectangle, four-colour bitmap subtitle, and adds an
 * empty clearing page after a DVB event that no other event follows. MuxWithBoxSubtitles copies
 * the input's streams and adds a subtitle stream set up from the same encoder settings. It then
 * reads every input packet into memory and writes them with the subtitle packets slotted in by
 * time. The deleter structs give each FFmpeg object an owner, so every early return frees it.
 */
#include "support/subtitle_fixtures.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qm::test {
namespace {

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// pb is set only after avio_open succeeded, so it is closed only in that case.
struct OutputFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Always false, so callers can return it or join it with ||.
bool Fail(const std::string& why) {
  std::cerr << "subtitle fixture: " << why << "\n";
  return false;
}

std::unique_ptr<AVCodecContext, CodecFree> OpenEncoder(AVCodecID codec, int width, int height) {
  const AVCodec* found = avcodec_find_encoder(codec);
  if (found == nullptr) return nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(found));
  if (!encoder) return nullptr;
  encoder->width = width;
  encoder->height = height;
  // A millisecond base, matching the event times.
  encoder->time_base = {1, 1000};
  if (avcodec_open2(encoder.get(), found, nullptr) < 0) return nullptr;
  return encoder;
}

std::vector<uint8_t> Encode(AVCodecContext* encoder, const AVSubtitle& subtitle) {
  // Each event gets 1 MiB; a failed or empty encode gives an empty vector, which the muxing path
  // reports as a refusal.
  std::vector<uint8_t> bytes(1 << 20);
  const int size =
      avcodec_encode_subtitle(encoder, bytes.data(), static_cast<int>(bytes.size()), &subtitle);
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return bytes;
}

}  // namespace

std::vector<EncodedEvent> EncodeBoxEvents(AVCodecID codec, int canvasWidth, int canvasHeight,
                                          const std::vector<BoxEvent>& events) {
  std::vector<EncodedEvent> encoded;
  const auto encoder = OpenEncoder(codec, canvasWidth, canvasHeight);
  if (!encoder) return encoded;
  for (const BoxEvent& event : events) {
    // Every pixel takes index 1, opaque white, so the rectangle is a solid box.
    std::vector<uint8_t> indices(static_cast<size_t>(event.width) * event.height, 1);
    // Alpha is the top byte, so index 0 is fully transparent.
    uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = event.x;
    rect.y = event.y;
    rect.w = event.width;
    rect.h = event.height;
    rect.nb_colors = 4;
    // The rect points into this iteration's locals, which outlive the encode call below.
    rect.data[0] = indices.data();
    rect.linesize[0] = event.width;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    rect.flags = event.forced ? AV_SUBTITLE_FLAG_FORCED : 0;
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle subtitle{};
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    // Start stays 0 because the packet timestamp carries when the event begins.
    subtitle.end_display_time = static_cast<uint32_t>(event.endMs - event.startMs);
    encoded.push_back(
        {event.startMs, event.endMs - event.startMs, Encode(encoder.get(), subtitle)});
    // Events 0-1000 and 1000-2000 get no clear page between them, but one at 2000.
    const bool followed = std::any_of(events.begin(), events.end(),
                                      [&](const BoxEvent& e) { return e.startMs == event.endMs; });
    if (codec == AV_CODEC_ID_DVB_SUBTITLE && !followed) {
      AVSubtitle clear{};
      encoded.push_back({event.endMs, 0, Encode(encoder.get(), clear)});
    }
  }
  return encoded;
}

bool MuxWithBoxSubtitles(const std::string& input, const std::string& output, const char* muxer,
                         AVCodecID codec, int canvasWidth, int canvasHeight,
                         const std::vector<BoxEvent>& events) {
  AVFormatContext* rawInput = nullptr;
  if (avformat_open_input(&rawInput, input.c_str(), nullptr, nullptr) < 0) {
    return Fail("cannot open " + input);
  }
  std::unique_ptr<AVFormatContext, InputClose> in(rawInput);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return Fail("cannot probe " + input);
  AVFormatContext* rawOutput = nullptr;
  if (avformat_alloc_output_context2(&rawOutput, nullptr, muxer, output.c_str()) < 0) {
    return Fail(std::string("no muxer ") + muxer);
  }
  std::unique_ptr<AVFormatContext, OutputFree> out(rawOutput);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (stream == nullptr ||
        avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) < 0) {
      return Fail("cannot copy a stream");
    }
    // codec_tag 0 lets the output muxer pick its own tag.
    stream->codecpar->codec_tag = 0;
    // This is only a request: write_header may change it, which is why packets are rescaled to the
    // output base only after the header.
    stream->time_base = in->streams[i]->time_base;
  }
  // The track states its canvas (a DVD track's palette and size) as the encoder gives it.
  const auto encoder = OpenEncoder(codec, canvasWidth, canvasHeight);
  // The subtitle stream is added after the copies, so its index comes after every input stream's.
  AVStream* subtitles = avformat_new_stream(out.get(), nullptr);
  if (!encoder || subtitles == nullptr ||
      avcodec_parameters_from_context(subtitles->codecpar, encoder.get()) < 0) {
    return Fail("cannot add the subtitle track");
  }
  subtitles->time_base = {1, 1000};
  if (avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE) < 0 ||
      avformat_write_header(out.get(), nullptr) < 0) {
    return Fail("cannot start " + output);
  }

  // The clip's packets in their own order; each subtitle goes in ahead of the first packet
  // of its time, as muxers place them.
  struct Timed {
    int64_t timeUs;
    PacketPtr packet;
  };
  std::vector<Timed> packets;
  // The earliest picture pts in microseconds; event times count from it.
  int64_t firstPictureUs = INT64_MAX;
  int64_t lastUs = INT64_MIN;
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_read_frame(in.get(), packet.get()) < 0) break;
    const AVStream* stream = in->streams[packet->stream_index];
    // Order follows dts, else pts; a packet with neither keeps the previous packet's time and so
    // its place.
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->pts != AV_NOPTS_VALUE) {
      firstPictureUs =
          std::min(firstPictureUs, av_rescale_q(packet->pts, stream->time_base, AV_TIME_BASE_Q));
    }
    const int64_t timeUs =
        time != AV_NOPTS_VALUE ? av_rescale_q(time, stream->time_base, AV_TIME_BASE_Q) : lastUs;
    lastUs = timeUs;
    av_packet_rescale_ts(packet.get(), stream->time_base,
                         out->streams[packet->stream_index]->time_base);
    packets.push_back({timeUs, std::move(packet)});
  }
  if (firstPictureUs == INT64_MAX) return Fail(input + " has no picture");
  std::vector<Timed> subtitlePackets;
  for (const EncodedEvent& event : EncodeBoxEvents(codec, canvasWidth, canvasHeight, events)) {
    if (event.bytes.empty()) return Fail("the subtitle encoder refused an event");
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(event.bytes.size())) < 0) {
      return Fail("out of memory");
    }
    std::memcpy(packet->data, event.bytes.data(), event.bytes.size());
    // A first picture at 1.4 s and a startMs of 500 give 1 900 000 µs, which is pts 1900 if the
    // base stays in milliseconds.
    const int64_t timeUs = firstPictureUs + event.startMs * 1000;
    packet->pts = packet->dts = av_rescale_q(timeUs, AV_TIME_BASE_Q, subtitles->time_base);
    packet->duration = av_rescale_q(event.durationMs, {1, 1000}, subtitles->time_base);
    packet->stream_index = subtitles->index;
    subtitlePackets.push_back({timeUs, std::move(packet)});
  }
  // Subtitles go in the order EncodeBoxEvents returned them, each ahead of the first clip packet
  // timed at or after it.
  size_t next = 0;
  auto write = [&](AVPacket* packet) {
    // True only when the write succeeded, since Fail returns false.
    return av_interleaved_write_frame(out.get(), packet) >= 0 || Fail("cannot write " + output);
  };
  for (Timed& timed : packets) {
    while (next < subtitlePackets.size() && subtitlePackets[next].timeUs <= timed.timeUs) {
      if (!write(subtitlePackets[next++].packet.get())) return false;
    }
    if (!write(timed.packet.get())) return false;
  }
  // Subtitles later than every clip packet go last.
  while (next < subtitlePackets.size()) {
    if (!write(subtitlePackets[next++].packet.get())) return false;
  }
  return av_write_trailer(out.get()) >= 0 || Fail("cannot finish " + output);
}

}  // namespace qm::test
