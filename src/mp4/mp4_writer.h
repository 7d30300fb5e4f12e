// The movie writer as the conversion worker drives it: one video and one AAC stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mp4/movie_metadata.h"
#include "mp4/packet.h"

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

// Calling order: open, addVideoStream, addAudioStream, setDecoderConfig (audio),
// setMovieMetadata, writeHeader, packets (the video decoder configuration before the
// first video packet), finish, close. All calls come from one thread.
class Mp4Writer {
 public:
  virtual ~Mp4Writer() = default;

  // Takes ownership of the open file. 0, or -1 when out of memory.
  virtual int open(BrandMode mode, FilePtr file) = 0;
  // videoFormat: 0 = H.264, 1 = MPEG-4 Part 2. One frame lasts frameDurationNum /
  // frameRateDen seconds. Returns the stream index.
  virtual int addVideoStream(int videoFormat, int bitrateKbps, int width, int height,
                             int frameDurationNum, int frameRateDen) = 0;
  virtual int addAudioStream(int bitrateKbps, int sampleRate, int channels, int frameSize) = 0;
  // The writer keeps the configuration (VOL header, SPS+PPS, AudioSpecificConfig).
  virtual void setDecoderConfig(int stream, std::vector<uint8_t> config) = 0;
  // Title, date and writing program of the movie, stored with the index at the end of the
  // PSP layout; any time between open and finish. Without it the movie has no title.
  virtual void setMovieMetadata(MovieMetadata metadata) = 0;
  virtual int writeHeader() = 0;
  // 0 when accepted, -1 when refused, or the output's write error (a negative errno,
  // never -1).
  virtual int writePacket(Packet& packet) = 0;
  virtual int writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) = 0;
  // No more packets come for `stream`: the other stream's packets no longer wait for it.
  // 0, or the output's write error.
  virtual int endStream(int /*stream*/) { return 0; }
  // Writes every queued packet and the index. 0, a negative error, or the output's
  // non-zero write error (a full disk or a vanished device ends here).
  virtual int finish() = 0;
  // Frees the movie state and closes the file.
  virtual void close() = 0;
};

}  // namespace qm
