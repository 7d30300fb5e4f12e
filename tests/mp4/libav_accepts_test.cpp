// An independent reader accepts written movies: libavformat opens them and sees the
// streams as written, and the ffmpeg command line decodes them without an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mp4/mp4_file_writer.h"
#include "mp4_test_util.h"
#include "support/media_fixtures.h"
#include "support/psp_title_reader.h"

namespace qm {
namespace {

// Deleter for FormatPtr: avformat_close_input takes a pointer to the pointer, so the copy made
// here is what it closes and clears, which is enough because the unique_ptr is giving up ownership
// anyway.
struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
// Deleter for packets from av_packet_alloc, in the same pointer-to-pointer form.
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One demuxed packet: a copy of its payload, and whether the demuxer flagged it as a key frame.
struct Frame {
  std::vector<uint8_t> data;
  bool key = false;
};

// Returns null when either the open or the stream probe fails; once opening succeeds the context
// is already held by FormatPtr, so a failing probe still closes it on return.
FormatPtr OpenInput(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  FormatPtr ctx(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return nullptr;
  return ctx;
}

// An unreadable file gives an empty vector, which the caller's check for exactly 30 frames then
// reports.
std::vector<Frame> Demux(const std::string& path) {
  std::vector<Frame> frames;
  FormatPtr ctx = OpenInput(path);
  if (!ctx) return frames;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
    frames.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                      (pkt->flags & AV_PKT_FLAG_KEY) != 0});
    // Each av_read_frame hands the packet a new reference, so the old one is dropped after its
    // bytes are copied.
    av_packet_unref(pkt.get());
  }
  return frames;
}

// Splits an Annex B access unit into NAL units without their start codes.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& au) {
  // Start codes are dropped and trailing zeros trimmed, so for 00 00 00 01 67 .. 00 00 00 01 68 ..
  // the leading zero of the second four-byte code does not stay on the first unit.
  std::vector<std::vector<uint8_t>> units;
  // npos means no start code has been seen yet, so any bytes before the first one are discarded
  // and input without a start code yields no units.
  size_t i = 0, start = std::string::npos;
  while (i + 2 < au.size()) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && au[end - 1] == 0) --end;
        units.emplace_back(au.begin() + start, au.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end of the buffer and is not trimmed.
  if (start != std::string::npos) units.emplace_back(au.begin() + start, au.end());
  return units;
}

// A two-byte AudioSpecificConfig, the raw AAC payloads with their ADTS headers removed, and the
// rate and channel count taken from the first header.
struct Aac {
  std::vector<uint8_t> config;
  std::vector<std::vector<uint8_t>> frames;
  int sampleRate = 0;
  int channels = 0;
};

// Strips the ADTS headers and derives the AudioSpecificConfig from the first one.
Aac ReadAdts(const std::string& path) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                               24000, 22050, 16000, 12000, 11025, 8000};
  Aac aac;
  std::vector<uint8_t> d = test::ReadBytes(path);
  size_t pos = 0;
  // Needs a whole 7-byte header that starts with the 12-bit 0xFFF syncword; parsing stops at the
  // first spot that is not one.
  while (pos + 7 <= d.size() && d[pos] == 0xFF && (d[pos + 1] & 0xF0) == 0xF0) {
    // protection_absent is 0 when a CRC follows, which makes the header 9 bytes, and those CRC
    // bytes are skipped along with it.
    bool crc = (d[pos + 1] & 1) == 0;
    int profile = d[pos + 2] >> 6;
    int rateIndex = (d[pos + 2] >> 2) & 0xF;
    int channels = ((d[pos + 2] & 1) << 2) | (d[pos + 3] >> 6);
    // The 13-bit frame length counts the header as well as the payload.
    size_t length =
        ((d[pos + 3] & 3u) << 11) | (static_cast<size_t>(d[pos + 4]) << 3) | (d[pos + 5] >> 5);
    size_t header = crc ? 9 : 7;
    if (length < header || pos + length > d.size()) break;
    if (aac.config.empty()) {
      // Object type (profile + 1), rate index and channel configuration packed as 5, 4 and 4 bits
      // over 3 zero bits. For AAC LC (profile 1) at 44100 Hz (index 4), stereo:
      // (2<<11)|(4<<7)|(2<<3) = 0x1210, giving bytes 0x12 0x10.
      uint32_t asc = static_cast<uint32_t>((profile + 1) << 11 | rateIndex << 7 | channels << 3);
      aac.config = {static_cast<uint8_t>(asc >> 8), static_cast<uint8_t>(asc)};
      aac.sampleRate = kRates[rateIndex];
      aac.channels = channels;
    }
    aac.frames.emplace_back(d.begin() + pos + header, d.begin() + pos + length);
    pos += length;
  }
  return aac;
}

// encoder is the ffmpeg codec argument with its options, muxer the raw output format, and codec
// the id libavformat should report for the finished movie.
struct Case {
  VideoCodec videoCodec;
  const char* encoder;
  const char* muxer;
  AVCodecID codec;
};

// Accents and a character beyond the BMP: the movie-level atom at its most involved.
constexpr char kTitle[] = "Caf\xC3\xA9 \xF0\x9F\x8E\xAC";

class LibavAccepts : public ::testing::TestWithParam<Case> {};

TEST_P(LibavAccepts, WrittenMovieOpensAndDecodesCleanly) {
  const Case& c = GetParam();
  test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string videoPath = dir.file("video.raw"), audioPath = dir.file("audio.aac"),
              moviePath = dir.file("movie.mp4");
  // No B-frames, so packets come in display order and each one becomes one sample; -g 12 puts key
  // frames at frames 0, 12 and 24.
  ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=30000/1001 -frames:v 30 -c:v " +
                           std::string(c.encoder) + " -g 12 -bf 0 -f " + c.muxer + " " +
                           videoPath));
  // One second of 44.1 kHz audio in 1024-sample frames is about 43 ADTS frames, which is what the
  // check for more than 40 frames expects.
  ASSERT_TRUE(test::Ffmpeg(
      "-f lavfi -i sine=f=440:sample_rate=44100 -ac 2 -t 1 -c:a aac -b:a 128k -f adts " +
      audioPath));

  // Decoder configuration and samples as the encoders deliver them.
  std::vector<Frame> video = Demux(videoPath);
  ASSERT_EQ(video.size(), 30u);
  std::vector<uint8_t> videoConfig;
  std::vector<Frame> samples;
  for (const Frame& f : video) {
    Frame sample{{}, f.key};
    if (c.videoCodec == VideoCodec::H264) {
      for (const auto& nal : NalUnits(f.data)) {
        // NAL types 7 and 8 (SPS, PPS) go to the decoder configuration; 6 (SEI) and 9 (access unit
        // delimiter) are dropped; every other unit is written with a length prefix.
        int type = nal[0] & 0x1F;
        if (type == 7 || type == 8) {
          if (videoConfig.size() < 40) {  // the first SPS and PPS, with 4-byte start codes
            videoConfig.insert(videoConfig.end(), {0, 0, 0, 1});
            videoConfig.insert(videoConfig.end(), nal.begin(), nal.end());
          }
          continue;
        }
        if (type == 6 || type == 9) continue;
        // MP4 samples carry a 4-byte big-endian length in place of each start code.
        uint32_t n = static_cast<uint32_t>(nal.size());
        sample.data.insert(sample.data.end(),
                           {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        sample.data.insert(sample.data.end(), nal.begin(), nal.end());
      }
    } else {
      sample.data = f.data;
      if (videoConfig.empty()) {
        // The MPEG-4 configuration is the bytes of the first frame from the VOL start code up to
        // its first VOP start code; without a VOL the range is empty, and the assertion below
        // fails.
        const std::vector<uint8_t> vol = {0, 0, 1, 0x20}, vop = {0, 0, 1, 0xB6};
        auto begin = std::search(f.data.begin(), f.data.end(), vol.begin(), vol.end());
        auto end = std::search(begin, f.data.end(), vop.begin(), vop.end());
        videoConfig.assign(begin, end);
      }
    }
    samples.push_back(std::move(sample));
  }
  ASSERT_FALSE(videoConfig.empty());
  Aac aac = ReadAdts(audioPath);
  ASSERT_GT(aac.frames.size(), 40u);
  ASSERT_EQ(aac.sampleRate, 44100);

  {
    // The writer is scoped so that it is gone before the movie is read back.
    Mp4FileWriter writer(BrandMode::Psp, FilePtr(std::fopen(moviePath.c_str(), "wb")));
    // Video must become stream 0 and audio stream 1; a timescale of 30000 with 1001 per frame is
    // 29.97 fps.
    ASSERT_EQ(writer.addVideoStream({.codec = c.videoCodec,
                                     .bitrateKbps = 600,
                                     .width = 320,
                                     .height = 240,
                                     .timescale = 30000,
                                     .frameDuration = 1001}),
              0);
    ASSERT_EQ(
        writer.addAudioStream(
            {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024}),
        1);
    writer.setDecoderConfig(1, aac.config);
    writer.setMovieMetadata({kTitle, {2026, 12, 13, 5, 7, 9}, "Quillmarsh PSP Video Converter"});
    ASSERT_EQ(writer.writeHeader(), 0);
    // Alternate like the worker: whichever stream is behind in time goes next.
    size_t v = 0, a = 0;
    while (v < samples.size() || a < aac.frames.size()) {
      // Cross-multiplied start times, v·1001/30000 against a·1024/44100, with ties going to video.
      // At v=1: a=0 and a=1 give 44,144,100 > 0 and > 30,720,000, so audio goes first; a=2 gives
      // 61,440,000, so video goes.
      bool videoNext =
          a >= aac.frames.size() || (v < samples.size() && v * 1001 * 44100 <= a * 1024 * 30000);
      if (videoNext) {
        // The video configuration is handed over just before the first video frame.
        if (v == 0) writer.setDecoderConfig(0, videoConfig);
        ASSERT_EQ(writer.writeFrame(samples[v].data.data(),
                                    static_cast<int>(samples[v].data.size()), 0, samples[v].key),
                  0);
        ++v;
      } else {
        Packet p;
        p.data = aac.frames[a].data();
        p.size = static_cast<int32_t>(aac.frames[a].size());
        p.stream = 1;
        p.flags = kPacketFlagKey;
        ASSERT_EQ(writer.writePacket(p), 0);
        ++a;
      }
    }
    ASSERT_EQ(writer.finish(), 0);
  }

  FormatPtr movie = OpenInput(moviePath);
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->nb_streams, 2u);
  const AVStream* vs = movie->streams[0];
  const AVStream* as = movie->streams[1];
  EXPECT_EQ(vs->codecpar->codec_id, c.codec);
  EXPECT_EQ(vs->codecpar->width, 320);
  EXPECT_EQ(vs->codecpar->height, 240);
  EXPECT_EQ(vs->time_base.num, 1);
  EXPECT_EQ(vs->time_base.den, 30000);
  // Frame rate checked as the ratio 30000/1001 in cross-multiplied form, whatever reduced form
  // libav reports.
  EXPECT_EQ(vs->avg_frame_rate.num * 1001, vs->avg_frame_rate.den * 30000);
  EXPECT_EQ(vs->nb_frames, 30);
  EXPECT_EQ(vs->duration, 30 * 1001);
  EXPECT_EQ(as->codecpar->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(as->codecpar->sample_rate, 44100);
  EXPECT_EQ(as->codecpar->ch_layout.nb_channels, 2);
  EXPECT_EQ(as->time_base.den, 44100);
  EXPECT_EQ(as->nb_frames, static_cast<int64_t>(aac.frames.size()));
  // One sample per ADTS frame, each lasting 1024 ticks of the 44100 time base.
  EXPECT_EQ(as->duration, static_cast<int64_t>(aac.frames.size()) * 1024);
  // The major brand comes from ftyp; PSP mode writes MSNV.
  EXPECT_EQ(std::string(av_dict_get(movie->metadata, "major_brand", nullptr, 0)->value), "MSNV");
  // Closed here so the ffmpeg decode below reads a file that nothing else has open.
  movie.reset();

  // An empty string means the ffmpeg decode reported nothing.
  std::string errors = test::DecodeErrors(moviePath);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(test::ReadMovieTitle(test::ReadBytes(moviePath)), kTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, LibavAccepts,
    ::testing::Values(Case{VideoCodec::H264, "libx264 -profile:v baseline", "h264",
                           AV_CODEC_ID_H264},
                      Case{VideoCodec::Mpeg4, "mpeg4", "m4v", AV_CODEC_ID_MPEG4}),
    [](const auto& info) { return info.param.videoCodec == VideoCodec::H264 ? "H264" : "Mpeg4"; });

}  // namespace
}  // namespace qm
