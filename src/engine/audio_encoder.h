// AAC Low Complexity audio through FAAC: raw frames of 1024 samples per channel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/encoder_adapter.h"

namespace qm {

class AudioEncoder final : public EncoderAdapter {
 public:
  static constexpr int kSamplesPerChannel = 1024;

  AudioEncoder() = default;
  ~AudioEncoder() override { Close(); }
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  int Prepare() override { return 0; }
  void Close() override;
  int Open(const AudioJobParams& params) override;
  // Takes interleaved 16-bit PCM; returns a run of records (16-bit length in machine byte
  // order, then one raw AAC frame). A partial frame stays staged for the next call.
  int Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity, bool& keyFrame) override;
  // End of stream: the staged partial frame (completed with silence), then the frames the
  // library still holds, in Encode's record form. Call until it returns 0.
  int Flush(uint8_t* out, int capacity) override;
  int GetDecoderConfig(const uint8_t*& bytes) override;
  int samplesPerChannel() const override { return kSamplesPerChannel; }

  // Bits per second per channel the library was configured with (after Open).
  unsigned long bitRatePerChannel() const { return bitRatePerChannel_; }
  int stagedBytes() const { return staged_; }

 private:
  struct HandleCloser {
    void operator()(void* handle) const;
  };

  // Encodes `samples` from `input` (nullptr with 0 to drain) and appends one record at
  // `*position` when the library produced a frame. Returns the frame bytes, 0, or -1.
  int encodeRecord(int32_t* input, int samples, uint8_t* out, int capacity, int& position);

  std::unique_ptr<void, HandleCloser> handle_;
  std::vector<int16_t> staging_;
  int samplesPerCall_ = 0;  // all channels together
  int staged_ = 0;          // bytes
  std::vector<uint8_t> decoderConfig_;
  std::vector<uint8_t> frame_;  // one frame of the library's largest output
  unsigned long bitRatePerChannel_ = 0;
  enum class DrainState { Idle, LibraryDelay, Done };
  DrainState drain_ = DrainState::Idle;
  // Whether any samples reached the library, and whether it has handed out a frame yet: it
  // answers 0 while it fills its delay, which means "done" only once it has produced.
  bool fed_ = false;
  bool produced_ = false;
};

}  // namespace qm
