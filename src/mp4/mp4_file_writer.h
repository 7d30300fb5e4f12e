// The movie writer of the converter: one video and one AAC stream into an MP4 file in the
// PSP's layout (or one of the other brand layouts).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/movie_state.h"
#include "mp4/mp4_writer.h"
#include "mp4/output_buffer.h"
#include "mp4/output_stream.h"
#include "mp4/packet_queue.h"

namespace qm {

class Mp4FileWriter : public Mp4Writer {
 public:
  static constexpr int32_t kIndexGrowth = 16384;

  // Writes into `file`, which the writer owns from here on. Without a file (or a stream)
  // every call is refused.
  Mp4FileWriter(BrandMode mode, FilePtr file);
  // The same over any stream; tests use it to simulate devices.
  Mp4FileWriter(BrandMode mode, std::unique_ptr<OutputStream> stream);
  Mp4FileWriter(const Mp4FileWriter&) = delete;
  Mp4FileWriter& operator=(const Mp4FileWriter&) = delete;

  // Return the stream index, or -1 when the stream is refused (a second stream of the
  // same kind, a third stream, a call after the header, or sizes and rates that are not
  // positive).
  int addVideoStream(const VideoStreamParams& params) override;
  int addAudioStream(const AudioStreamParams& params) override;
  void setDecoderConfig(int stream, std::vector<uint8_t> config) override;
  void setMovieMetadata(MovieMetadata metadata) override;
  int writeHeader() override;
  // Times are filled in on a copy: the caller's packet keeps its unset times. Refused
  // (-1): before a successful writeHeader, after finish, an unknown stream, a negative
  // size, times that do not increase.
  int writePacket(const Packet& packet) override;
  int writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) override;
  int endStream(int stream) override;
  // -1 unless the header was written and finish was not yet called.
  int finish() override;

  // Inspection for tests and benchmarks.
  const MovieState& movieState() const { return movie_; }
  size_t queuedPackets() const { return queue_.size(); }

 private:
  enum class Phase { NoOutput, Opened, HeaderFailed, Writing, Finished };

  bool fillTimes(Packet& packet);
  int appendSample(const Packet& packet);
  int drain(bool flushing);
  std::array<TimeBase, PacketQueue::kMaxStreams> timeBases() const;

  Phase phase_ = Phase::NoOutput;
  std::unique_ptr<OutputStream> stream_;
  std::unique_ptr<OutputBuffer> buffer_;  // writes through stream_
  MovieState movie_;
  PacketQueue queue_;
  int32_t streamCount_ = 0;
  std::array<bool, PacketQueue::kMaxStreams> ended_{};
  VideoStreamParams video_;
  int32_t videoIndex_ = -1;
  AudioStreamParams audio_;
  int32_t audioIndex_ = -1;
};

}  // namespace qm
