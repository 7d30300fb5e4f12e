// The atoms of the movie file: file type, profile, media-data header and the index.
#pragma once

#include <cstdint>

#include "mp4/movie_state.h"
#include "mp4/output_buffer.h"

namespace qm {

inline constexpr char kCompressorName[] = "Quillmarsh Pocket Video Encoder";
// The twelve bytes after "PROF" or "USMT" in the extended type of the PSP's "uuid" atoms.
inline constexpr uint8_t kPspUuidTail[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88,
                                             0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

// What the profile atom announces about the two streams before the media data.
struct ProfileInfo {
  VideoCodec codec = VideoCodec::H264;
  int32_t videoBitrateKbps = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t timescale = 0;      // the video's clock units a second
  int32_t frameDuration = 0;  // and a frame
  int32_t audioBitrateKbps = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

void WriteFileType(OutputBuffer& out, BrandMode mode);
// The frame rate as unsigned 16.16, formed in 64 bits so that rates with a large
// denominator (60000/1001) keep their exact value.
uint32_t ProfileFrameRate(int32_t timescale, int32_t frameDuration);
void WriteProfile(OutputBuffer& out, const ProfileInfo& info);
// "wide" and the media-data header; records movie.mdatPos.
void WriteMediaDataHeader(OutputBuffer& out, MovieState& movie);
// Patches the media-data size (taking over "wide" beyond 4 GiB) and appends the movie
// atom with the index of every track that holds samples and, in the PSP layout, the
// movie's metadata when it has any. The movie atom follows the media data, so no chunk
// offset depends on its size.
void WriteTrailer(OutputBuffer& out, MovieState& movie);

}  // namespace qm
