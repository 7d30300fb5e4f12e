/*
 * Opens a second demuxer on the file and reads one subtitle stream ahead on its own. open checks
 * the stream's codec and discards all other streams. seek drops any held packet and clears the end
 * mark. readNext fills packet_ with the track's next packet, and readUntil keeps that packet held
 * when it starts too late, so the next call begins with it.
 */
#include "decode/subtitle_track_reader.h"

namespace qm {

bool SubtitleTrackReader::open(const std::string& path, int index, AVCodecID codec,
                               const AVIOInterruptCB& interrupt) {
  AVFormatContext* raw = avformat_alloc_context();
  PacketPtr packet(av_packet_alloc());
  if (raw == nullptr || !packet) {
    avformat_free_context(raw);
    return false;
  }
  raw->interrupt_callback = interrupt;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  FormatContextPtr format(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0 || index < 0 ||
      static_cast<unsigned>(index) >= raw->nb_streams ||
      raw->streams[index]->codecpar->codec_id != codec) {
    return false;
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (static_cast<int>(i) != index) raw->streams[i]->discard = AVDISCARD_ALL;
  }
  timeBase_ = raw->streams[index]->time_base;
  index_ = index;
  format_ = std::move(format);
  packet_ = std::move(packet);
  return true;
}

bool SubtitleTrackReader::seek(int64_t timeUs) {
  if (!format_ || avformat_seek_file(format_.get(), -1, INT64_MIN, timeUs, timeUs, 0) < 0) {
    return false;
  }
  // A packet held from before the seek belongs to the old position, so it is dropped.
  av_packet_unref(packet_.get());
  held_ = false;
  ended_ = false;
  return true;
}

bool SubtitleTrackReader::readNext() {
  for (;;) {
    av_packet_unref(packet_.get());
    if (av_read_frame(format_.get(), packet_.get()) < 0) {
      // The end of the file or a read error: what was read so far stands.
      ended_ = true;
      return false;
    }
    if (packet_->stream_index == index_) {
      held_ = true;
      return true;
    }
  }
}

}  // namespace qm
