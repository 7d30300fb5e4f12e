// AudioResampler over libswresample: any sample format FFmpeg's decoders give, packed or
// planar, to 16-bit interleaved PCM, with multichannel sound folded down by
// BuildDownmixMatrix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio_resampler.h"

struct SwrContext;

namespace qm {

class SwrAudioResampler final : public AudioResampler {
 public:
  bool open(const AudioFormat& source, int outChannels, int outRateHz) override;
  // The filter keeps its state from call to call.
  int convert(uint8_t* out, int capacity, const PcmBlock& in) override;

  const std::string& lastError() const { return error_; }

 private:
  struct SwrFreer {
    void operator()(SwrContext* context) const;
  };

  std::unique_ptr<SwrContext, SwrFreer> swr_;
  AudioFormat source_;
  int outChannels_ = 0;
  std::string error_;
};

}  // namespace qm
