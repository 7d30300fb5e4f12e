// What the movie writer remembers about the file and each track until the index is
// written at the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "mp4/movie_metadata.h"
#include "mp4/mp4_writer.h"
#include "mp4/packet.h"
#include "mp4/rescale.h"

namespace qm {

constexpr uint32_t FourCc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

enum class TrackKind : int32_t { Video = 0, Audio = 1 };

// One chunk of the media data; every chunk holds one sample. Kept small: a 90-minute
// movie has about 400 000 of them.
struct SampleEntry {
  int64_t pos = 0;                // file offset of the chunk's first byte
  int64_t compositionOffset = 0;  // video: presentation time - decoding time
  uint32_t size = 0;
  uint8_t keyFrame = 0;
};

struct TrackState {
  BrandMode mode = BrandMode::Mp4;
  int32_t entryCount = 0;
  uint32_t timescale = 0;
  uint32_t creationTime = 0;
  int64_t duration = 0;  // sampleCount x sampleDuration in track units
  uint32_t sampleCount = 0;
  uint32_t sampleDuration = 0;
  uint32_t keyFrameCount = 0;
  bool hasReordering = false;
  uint32_t language = 0;
  uint32_t trackId = 0;
  uint32_t tag = 0;  // sample-entry code, first character in the low byte
  TrackKind kind = TrackKind::Video;
  int32_t width = 0;
  int32_t height = 0;
  // Video: the clock of the frames as the writer was given it (timescale units a second,
  // frameDuration units a frame); the track's own timescale is set from it at the index.
  int32_t videoTimescale = 0;
  int32_t frameDuration = 0;
  VideoCodec codec = VideoCodec::H264;
  int32_t audioCodec = 0;  // 0 = AAC
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int32_t frameSize = 0;
  int32_t bitrateKbps = 0;
  int32_t timeBaseNum = 0;
  int32_t timeBaseDen = 0;
  FracCounter clock;
  int64_t lastDts = kNoTime;
  std::vector<uint8_t> decoderConfig;  // VOL header / SPS and PPS / AudioSpecificConfig
  std::vector<SampleEntry> samples;
};

struct MovieState {
  BrandMode mode = BrandMode::Mp4;
  int64_t time = 0;  // seconds since 1904-01-01
  int32_t streamCount = 0;
  int64_t mdatPos = 0;
  int64_t mdatSize = 0;
  uint32_t movieTimescale = 0;
  std::array<TrackState, 2> tracks;
  std::optional<MovieMetadata> metadata;  // none: the movie carries no title
};

// Seconds from 1904-01-01 (the file's epoch) to 1970-01-01.
constexpr int64_t kMp4EpochOffset = 2082844800;

}  // namespace qm
