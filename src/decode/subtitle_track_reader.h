// One subtitle track of a file read on a demuxer of its own, as far as the pictures need.
// In the movie's own packet order a subtitle may come well after the pictures it belongs
// to (a DVD multiplexes pictures up to half a second ahead of their time, subpictures at
// theirs), so packets read alongside the pictures would show it late; a second reader on
// the same file has every event in hand by its start.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg_handles.h"

namespace qm {

class SubtitleTrackReader {
 public:
  // Opens `path` again and finds stream `index` of `codec` there. False when the file
  // cannot be read twice or shows another stream there. `interrupt` ends a read when the
  // conversion stops.
  bool open(const std::string& path, int index, AVCodecID codec, const AVIOInterruptCB& interrupt);
  bool isOpen() const { return format_ != nullptr; }

  // Reads on from the last key point at or before `timeUs` (AV_TIME_BASE, the file's own
  // clock). False when the file cannot seek; reading then goes on from where it was.
  bool seek(int64_t timeUs);

  // Hands `deliver` every packet of the track up to the first one that starts after `time`
  // (in `timeBase`), which waits for a later call. Stops for good at the end of the file.
  template <class Deliver>
  void readUntil(int64_t time, AVRational timeBase, Deliver&& deliver) {
    while (format_ && !ended_) {
      if (!held_ && !readNext()) return;
      if (packet_->pts != AV_NOPTS_VALUE &&
          av_compare_ts(packet_->pts, timeBase_, time, timeBase) > 0) {
        return;
      }
      deliver(packet_.get());
      av_packet_unref(packet_.get());
      held_ = false;
    }
  }

 private:
  bool readNext();

  FormatContextPtr format_;
  PacketPtr packet_;
  int index_ = -1;
  AVRational timeBase_{1, 1};
  bool held_ = false;  // packet_ holds the next packet
  bool ended_ = false;
};

}  // namespace qm
