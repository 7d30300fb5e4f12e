// AudioResampler over libswresample: any integer or float PCM layout to 16-bit
// interleaved PCM at the output rate and channel count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_resampler.h"

struct SwrContext;

namespace qm {

class SwrAudioResampler final : public AudioResampler {
 public:
  SwrAudioResampler() = default;
  ~SwrAudioResampler() override { Close(); }
  SwrAudioResampler(const SwrAudioResampler&) = delete;
  SwrAudioResampler& operator=(const SwrAudioResampler&) = delete;

  int Open(const WaveFormat& source, int outChannels, int outSampleRate) override;
  // The filter keeps its state from call to call. Output that does not fit `capacity`
  // stays inside and comes first on the next call; a partial input frame is kept too.
  int Convert(uint8_t* out, int capacity, const uint8_t* in, int inBytes) override;
  void Close() override;

  const std::string& lastError() const { return error_; }

 private:
  struct SwrFreer {
    void operator()(SwrContext* context) const;
  };

  // Feeds whole source frames; returns the output frames written at `out`.
  int feed(const uint8_t* frames, int frameCount, uint8_t* out, int outFrameCapacity);

  std::unique_ptr<SwrContext, SwrFreer> swr_;
  int inChannels_ = 0;
  int inBytesPerSample_ = 0;
  int inFrameBytes_ = 0;
  bool packed24_ = false;  // 3-byte samples, widened to 32 bits before the library sees them
  int outChannels_ = 0;
  std::vector<int32_t> widened_;
  uint8_t partialFrame_[8 * 8] = {};
  int partialBytes_ = 0;
  std::string error_;
};

}  // namespace qm
