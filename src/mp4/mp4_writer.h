// The movie writer as the conversion worker drives it: one video and one AAC stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mp4/movie_metadata.h"
#include "mp4/packet.h"
#include "settings/video_codec.h"

namespace qm {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Container layouts ("brand modes"); the converter always writes Psp.
enum class BrandMode : int32_t {
  Mp4 = 0,
  QuickTime = 1,
  ThreeGpp = 2,
  Psp = 3,
  ThreeGpp2 = 4,
  M4v = 5
};

// The video track: its codec, the bitrate the profile announces, the picture size and its
// clock. One frame lasts frameDuration / timescale seconds: 1001 / 30000 for 29.97 fps.
struct VideoStreamParams {
  VideoCodec codec = VideoCodec::Mpeg4;
  int32_t bitrateKbps = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t timescale = 0;      // clock units a second: the frame rate's numerator
  int32_t frameDuration = 0;  // clock units of one frame: the frame rate's denominator
};

// The AAC track; its clock counts samples.
struct AudioStreamParams {
  int32_t bitrateKbps = 0;
  int32_t sampleRateHz = 0;
  int32_t channels = 0;
  int32_t samplesPerFrame = 0;  // per channel in each AAC frame: 1024
};

// A writer is made over its open output and closes it when destroyed. Calling order:
// addVideoStream, addAudioStream, setDecoderConfig (audio), setMovieMetadata, writeHeader,
// packets (the video decoder configuration before the first video packet), finish. All
// calls come from one thread. A writer destroyed without finish leaves a movie without
// its index, which plays nowhere.
class Mp4Writer {
 public:
  virtual ~Mp4Writer() = default;

  // Returns the stream index.
  virtual int addVideoStream(const VideoStreamParams& params) = 0;
  virtual int addAudioStream(const AudioStreamParams& params) = 0;
  // The writer keeps the configuration (VOL header, SPS+PPS, AudioSpecificConfig).
  virtual void setDecoderConfig(int stream, std::vector<uint8_t> config) = 0;
  // Title, date and writing program of the movie, stored with the index at the end of the
  // PSP layout; any time before finish. Without it the movie has no title.
  virtual void setMovieMetadata(MovieMetadata metadata) = 0;
  virtual int writeHeader() = 0;
  // 0 when accepted, -1 when refused, or the output's write error (a negative errno,
  // never -1). The writer copies what it keeps of the payload.
  virtual int writePacket(const Packet& packet) = 0;
  virtual int writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) = 0;
  // No more packets come for `stream`: the other stream's packets no longer wait for it.
  // 0, or the output's write error.
  virtual int endStream(int /*stream*/) { return 0; }
  // Writes every queued packet and the index. 0, a negative error, or the output's
  // non-zero write error (a full disk or a vanished device ends here).
  virtual int finish() = 0;
};

}  // namespace qm
