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

  Mp4FileWriter() = default;
  ~Mp4FileWriter() override;
  Mp4FileWriter(const Mp4FileWriter&) = delete;
  Mp4FileWriter& operator=(const Mp4FileWriter&) = delete;

  int open(BrandMode mode, FilePtr file) override;
  // The same over any stream; tests use it to simulate devices.
  int openStream(BrandMode mode, std::unique_ptr<OutputStream> stream);
  // Returns the stream index, or -1 when the stream is refused (a second stream of the
  // same kind, a third stream, a call after the header, an unknown video format, or sizes
  // and rates that are not positive).
  int addVideoStream(int videoFormat, int bitrateKbps, int width, int height, int frameDurationNum,
                     int frameRateDen) override;
  int addAudioStream(int bitrateKbps, int sampleRate, int channels, int frameSize) override;
  void setDecoderConfig(int stream, std::vector<uint8_t> config) override;
  void setMovieMetadata(MovieMetadata metadata) override;
  int writeHeader() override;
  // A packet with release FreePayload is always consumed: kept when accepted, freed when
  // refused; its data pointer is cleared in the caller's packet. ForgetPayload packets
  // are copied and stay the caller's. Times are filled in on a copy: the caller's packet
  // keeps its unset times. Refused (-1): before a successful writeHeader, after finish,
  // an unknown stream, a negative size, times that do not increase.
  int writePacket(Packet& packet) override;
  int writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) override;
  int endStream(int stream) override;
  // -1 unless the header was written and finish was not yet called.
  int finish() override;
  void close() override;

  // Inspection for tests and benchmarks.
  const MovieState& movieState() const { return movie_; }
  size_t queuedPackets() const { return queue_.size(); }

 private:
  enum class Phase { Closed, Opened, HeaderFailed, Writing, Finished };

  bool fillTimes(Packet& packet);
  int appendSample(const Packet& packet);
  int drain(bool flushing);
  std::array<TimeBase, PacketQueue::kMaxStreams> timeBases() const;
  void reset();

  Phase phase_ = Phase::Closed;
  std::unique_ptr<OutputStream> stream_;
  std::unique_ptr<OutputBuffer> buffer_;
  MovieState movie_;
  PacketQueue queue_;
  int32_t streamCount_ = 0;
  std::array<bool, PacketQueue::kMaxStreams> ended_{};
  int64_t creationTime_ = 0;  // seconds since 1970; the converter leaves it at 0
  int32_t videoWidth_ = 0;
  int32_t videoHeight_ = 0;
  int32_t frameDurationNum_ = 0;
  int32_t frameRateDen_ = 0;
  int32_t videoBitrateKbps_ = 0;
  int32_t videoFormat_ = 0;
  int32_t videoIndex_ = -1;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t audioBitrateKbps_ = 0;
  int32_t audioIndex_ = -1;
  int32_t audioFrameSize_ = 0;
};

}  // namespace qm
