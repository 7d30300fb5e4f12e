// AAC Low Complexity audio through FAAC: raw frames of 1024 samples per channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/audio_encoder.h"
#include "codec/encoder_params.h"

namespace qm {

class FaacAudioEncoder final : public AudioEncoder {
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  static constexpr int kSamplesPerChannel = 1024;

  // The encoder for `params`, or nullptr with `error` saying why.
  static std::unique_ptr<FaacAudioEncoder> open(const AudioEncoderParams& params,
                                                std::string& error);

  explicit FaacAudioEncoder(OpenKey) {}
  FaacAudioEncoder(const FaacAudioEncoder&) = delete;
  FaacAudioEncoder& operator=(const FaacAudioEncoder&) = delete;

  bool encode(std::span<const uint8_t>& pcm, std::span<const uint8_t>& frame) override;
  bool drain(std::span<const uint8_t>& frame) override;
  std::span<const uint8_t> decoderConfig() const override { return decoderConfig_; }
  int samplesPerChannel() const override { return kSamplesPerChannel; }

  // Bits per second per channel the library was configured with.
  unsigned long bitRatePerChannel() const { return bitRatePerChannel_; }
  int stagedBytes() const { return staged_; }

 private:
  struct HandleCloser {
    void operator()(void* handle) const;
  };

  bool start(const AudioEncoderParams& params, std::string& error);
  // Hands `samples` from `input` (nullptr with 0 while draining) to the library; the frame
  // bytes it produced, 0, or negative on a library error.
  int encodeCall(int32_t* input, int samples);
  std::span<const uint8_t> lastFrame(int bytes) const { return {frame_.data(), size_t(bytes)}; }

  std::unique_ptr<void, HandleCloser> handle_;
  std::vector<int16_t> staging_;
  int samplesPerCall_ = 0;  // all channels together
  int staged_ = 0;          // bytes
  std::vector<uint8_t> decoderConfig_;
  std::vector<uint8_t> frame_;  // one frame of the library's largest output
  unsigned long bitRatePerChannel_ = 0;
  enum class DrainState { NotStarted, LibraryDelay, Done };
  DrainState drain_ = DrainState::NotStarted;
  int drainCalls_ = 0;
  // Whether any samples reached the library, and whether it has handed out a frame yet: it
  // answers 0 while it fills its delay, which means "done" only once it has produced.
  bool fed_ = false;
  bool produced_ = false;
};

}  // namespace qm
