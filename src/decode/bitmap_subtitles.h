// A picture subtitle track (DVD, Blu-ray PGS, DVB) decoded onto a transparent canvas the
// size of the movie picture, which the picture filters lay over each frame.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg_handles.h"

namespace qm {

class BitmapSubtitles {
 public:
  BitmapSubtitles() = default;
  ~BitmapSubtitles();
  BitmapSubtitles(const BitmapSubtitles&) = delete;
  BitmapSubtitles& operator=(const BitmapSubtitles&) = delete;

  // Opens the decoder of `stream` for a width x height picture whose frames count time in
  // `videoTimeBase`. False (and `error` says why) when the track cannot be decoded.
  bool open(const AVStream* stream, int32_t width, int32_t height, AVRational videoTimeBase,
            std::string& error);
  bool isOpen() const { return decoder_ != nullptr; }

  // Decodes one packet of the track; what it shows replaces what was shown before.
  void decode(const AVPacket* packet);

  // The canvas to lay over the frame at `videoPts`: the current subtitle while it is
  // shown, else fully transparent. Null when the canvas could not be made.
  const AVFrame* canvasAt(int64_t videoPts);

 private:
  void paint(const AVSubtitle& subtitle);
  static bool clear(AVFrame* canvas);

  CodecContextPtr decoder_;
  FramePtr canvas_;  // the current subtitle
  FramePtr blank_;   // nothing shown
  AVRational videoTimeBase_{1, 1};
  int64_t shownFrom_ = 0;  // in videoTimeBase_
  int64_t shownUntil_ = 0;
  bool showing_ = false;
};

}  // namespace qm
