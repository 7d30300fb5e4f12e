// Text subtitles made safe to render. libass loads a whole subtitle track before the first
// picture and lays out every event shown at a time for every picture, so a track of
// absurd size or density would stall a conversion. The track is read once here, brought to
// UTF-8, held to the limits below, and written as an .ass copy that the subtitles filter
// renders instead of the original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "decode/video_filter_graph.h"

namespace qm {

struct TextSubtitleLimits {
  // A subtitle file larger than this is refused; a film's is a few hundred kilobytes.
  static constexpr int64_t kMaxFileBytes = int64_t{32} << 20;
  // Events beyond these are left out, with a note.
  static constexpr size_t kMaxEvents = 100'000;
  static constexpr int64_t kMaxTrackBytes = int64_t{32} << 20;  // all events' text together
  static constexpr size_t kMaxEventBytes = 4096;                // one event's line
  // What is on screen at one time: libass's work for each picture grows with the events'
  // number, their text and the area they cover (in screens of the script's size).
  static constexpr size_t kMaxEventsShown = 64;
  static constexpr size_t kMaxBytesShown = 8192;
  static constexpr double kMaxScreensShown = 6;
};

// The bounded copy: an anonymous in-memory file (or, where there is none, a temporary file
// removed at destruction) that the subtitles filter reads by its path.
class SubtitleCopy {
 public:
  ~SubtitleCopy();
  SubtitleCopy(const SubtitleCopy&) = delete;
  SubtitleCopy& operator=(const SubtitleCopy&) = delete;

  static std::shared_ptr<SubtitleCopy> create(const std::string& content, std::string& error);
  const std::string& path() const { return path_; }

 private:
  SubtitleCopy() = default;
  int fd_ = -1;
  std::string path_;
  bool removeOnClose_ = false;
};

// When `fixes` asks libass for text subtitles (a subtitle file, or text track
// fixes.subtitleNumber of the movie at fixes.subtitleFile), reads them and points the fixes
// at a bounded copy that lives as long as they do. `charset` (empty: the system's) is the
// code page of a file that is neither UTF-8 nor UTF-16. Events beyond the limits are left
// out and `note` says so, as it says which encoding a file not in UTF-8 was read in.
// `interrupt` ends a long read when the conversion stops. False (and `error` says why)
// when the subtitles cannot be read at all.
bool BoundTextSubtitles(PictureFixes& fixes, const std::string& charset,
                        const AVIOInterruptCB& interrupt, std::string& note, std::string& error);

}  // namespace qm
