// A picture subtitle track (DVD, Blu-ray PGS, DVB) decoded onto a transparent canvas the
// size of the movie picture, which the picture filters lay over each frame.
//
// The track is read ahead of the pictures it belongs to (the video decoder holds frames
// back), so decoded events wait in a short queue and each is shown by the pictures' times:
// from its own start to its own end, or until the next event starts when it sooner does
// or its end is open. One event is shown at a time, as a player shows them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "decode/ffmpeg_handles.h"
#include "decode/subtitle_track_reader.h"

namespace qm {

class BitmapSubtitles {
 public:
  // Which events are shown: all of them, or only those the disc marks as forced (DVD and
  // Blu-ray subpictures carry the mark; the rest show nothing and end what was shown).
  enum class Events { All, ForcedOnly };

  BitmapSubtitles() = default;
  ~BitmapSubtitles();
  BitmapSubtitles(const BitmapSubtitles&) = delete;
  BitmapSubtitles& operator=(const BitmapSubtitles&) = delete;

  // Opens the decoder of `stream` for a width x height picture whose frames count time in
  // `videoTimeBase`. False (and `error` says why) when the track cannot be decoded.
  bool open(const AVStream* stream, int32_t width, int32_t height, AVRational videoTimeBase,
            Events events, std::string& error);
  bool isOpen() const { return decoder_ != nullptr; }

  // Reads the track (stream `index` of the file at `path`) on a reader of its own, as far
  // as each picture's time. False when the file cannot be read twice; the packets must
  // then come through decode() as the movie's reader meets them.
  bool readApart(const std::string& path, int index, const AVIOInterruptCB& interrupt);
  bool readsApart() const { return reader_.isOpen(); }

  // Before the first picture, when the movie is read from `timeUs` (AV_TIME_BASE) on: the
  // track read apart starts a little before it, for a subtitle already on screen there.
  void seek(int64_t timeUs);

  // Decodes one packet of the track into an event that waits for its time.
  void decode(const AVPacket* packet);

  // The canvas to lay over the frame at `videoPts`: the event shown at that time, else
  // fully transparent. Times are expected to go forward; events whose time has come are
  // taken from the queue. Null when the canvas could not be made.
  const AVFrame* canvasAt(int64_t videoPts);

  // Events read ahead and not yet shown are bounded in number and in bitmap bytes; beyond
  // either, the earliest waiting one is dropped.
  static constexpr size_t kMaxWaitingEvents = 64;
  static constexpr int64_t kMaxWaitingBytes = int64_t{32} << 20;

 private:
  struct Bitmap {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> indices;         // width x height palette indices
    std::array<uint32_t, 256> palette{};  // ARGB; entries beyond the rect's colours are clear
  };
  struct Event {
    int64_t start = 0;        // in videoTimeBase_
    int64_t end = 0;          // INT64_MAX: until the next event
    int32_t canvasWidth = 0;  // the frame the bitmaps' positions refer to
    int32_t canvasHeight = 0;
    std::vector<Bitmap> bitmaps;  // empty: nothing shown
    int64_t bytes = 0;
    uint64_t serial = 0;
  };

  void enqueue(Event event);
  bool paint(const Event& event);
  bool paintBitmaps(const Event& event, AVFrame* target);
  void canvasSize(int32_t& width, int32_t& height) const;
  static bool clear(AVFrame* canvas);

  CodecContextPtr decoder_;
  SubtitleTrackReader reader_;
  FramePtr canvas_;  // the current event at the picture's size
  FramePtr blank_;   // nothing shown
  FramePtr drawn_;   // the current event at its own canvas size, when that differs
  SwsContextPtr scaler_;
  AVRational videoTimeBase_{1, 1};
  int32_t width_ = 0;
  int32_t height_ = 0;
  Events events_ = Events::All;
  std::deque<Event> waiting_;  // by start time; equal starts in the order decoded
  int64_t waitingBytes_ = 0;
  Event current_;
  bool hasCurrent_ = false;
  uint64_t nextSerial_ = 1;
  uint64_t paintedSerial_ = 0;  // the event canvas_ holds; 0 = none
};

}  // namespace qm
