#include "codec/faac_audio_encoder.h"

#include <faac.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/output_limits.h"

namespace qm {

namespace {

constexpr int kMaxChannels = kMaxEncodedChannels;
// The library's drain ends after a handful of empty calls; this only guards against a
// library that never says it is done.
constexpr int kMaxDrainCalls = 16;

}  // namespace

void FaacAudioEncoder::HandleCloser::operator()(void* handle) const {
  faacEncClose(static_cast<faacEncHandle>(handle));
}

std::unique_ptr<FaacAudioEncoder> FaacAudioEncoder::open(const AudioEncoderParams& params,
                                                         std::string& error) {
  auto encoder = std::make_unique<FaacAudioEncoder>(OpenKey{});
  if (!encoder->start(params, error)) return nullptr;
  return encoder;
}

bool FaacAudioEncoder::start(const AudioEncoderParams& params, std::string& error) {
  const int bitrateKbps = params.bitrateKbps == 0 ? 128 : params.bitrateKbps;
  if (params.sampleRateHz <= 0 || params.sampleRateHz > kMaxEncodedSampleRateHz ||
      params.channels <= 0 || params.channels > kMaxChannels || bitrateKbps < 0) {
    error = "AAC encoder: unsupported format (" + std::to_string(params.sampleRateHz) + " Hz, " +
            std::to_string(params.channels) + " channels)";
    return false;
  }

  unsigned long inputSamples = 0;
  unsigned long maxOutputBytes = 0;
  handle_.reset(faacEncOpen(static_cast<unsigned long>(params.sampleRateHz),
                            static_cast<unsigned int>(params.channels), &inputSamples,
                            &maxOutputBytes));
  if (!handle_ || inputSamples == 0 || maxOutputBytes == 0 ||
      inputSamples != static_cast<unsigned long>(kSamplesPerChannel * params.channels)) {
    error = "AAC encoder: the FAAC library cannot encode " + std::to_string(params.sampleRateHz) +
            " Hz with " + std::to_string(params.channels) + " channels";
    return false;
  }
  samplesPerCall_ = static_cast<int>(inputSamples);
  staging_.assign(samplesPerCall_, 0);
  frame_.assign(maxOutputBytes, 0);

  faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(handle_.get());
  config->mpegVersion = MPEG4;
  config->aacObjectType = LOW;
  config->allowMidside = 1;
  config->useLfe = 0;
  config->useTns = 0;
  config->bitRate = static_cast<unsigned long>(int64_t{bitrateKbps} * 1000 / params.channels);
  config->bandWidth = 0;
  config->outputFormat = RAW_STREAM;
  config->inputFormat = FAAC_INPUT_16BIT;
  const unsigned long requestedBitRate = config->bitRate;
  // The library answers 0 for a configuration it refuses, and quietly lowers a bitrate
  // beyond what it can spend; either way encoding on would use settings nobody chose, so
  // the user is told instead.
  const bool accepted = faacEncSetConfiguration(handle_.get(), config) > 0;
  bitRatePerChannel_ = faacEncGetCurrentConfiguration(handle_.get())->bitRate;
  if (!accepted || bitRatePerChannel_ != requestedBitRate) {
    error = "AAC encoder: " + std::to_string(bitrateKbps) + " kbit/s is not possible with " +
            std::to_string(params.channels) + " channel(s) at " +
            std::to_string(params.sampleRateHz) + " Hz; choose a lower audio bitrate";
    return false;
  }

  unsigned char* info = nullptr;
  unsigned long infoBytes = 0;
  if (faacEncGetDecoderSpecificInfo(handle_.get(), &info, &infoBytes) < 0 || info == nullptr ||
      infoBytes == 0) {
    std::free(info);
    error = "AAC encoder: the FAAC library gave no decoder configuration";
    return false;
  }
  decoderConfig_.assign(info, info + infoBytes);
  std::free(info);
  return true;
}

int FaacAudioEncoder::encodeCall(int32_t* input, int samples) {
  const int bytes = faacEncEncode(handle_.get(), input, static_cast<unsigned int>(samples),
                                  frame_.data(), static_cast<unsigned int>(frame_.size()));
  if (samples > 0) fed_ = true;
  if (bytes > 0) produced_ = true;
  return bytes;
}

bool FaacAudioEncoder::encode(std::span<const uint8_t>& pcm, std::span<const uint8_t>& frame) {
  const int stagingBytes = samplesPerCall_ * 2;
  auto* staging = reinterpret_cast<uint8_t*>(staging_.data());
  while (!pcm.empty()) {
    const size_t take = std::min(pcm.size(), size_t(stagingBytes - staged_));
    std::memcpy(staging + staged_, pcm.data(), take);
    staged_ += static_cast<int>(take);
    pcm = pcm.subspan(take);
    if (staged_ < stagingBytes) break;
    staged_ = 0;
    // The library answers 0 while it fills its start-up delay; a frame it failed on is lost,
    // and the sound goes on.
    const int bytes = encodeCall(reinterpret_cast<int32_t*>(staging_.data()), samplesPerCall_);
    if (bytes > 0) {
      frame = lastFrame(bytes);
      return true;
    }
  }
  return false;
}

bool FaacAudioEncoder::drain(std::span<const uint8_t>& frame) {
  if (drain_ == DrainState::Done) return false;
  if (drain_ == DrainState::NotStarted) {
    drain_ = DrainState::LibraryDelay;
    if (staged_ > 0) {
      // A whole frame with silence after the staged part: the decoder sees 1024 samples
      // per frame either way, and the sound ends where it ended.
      std::memset(reinterpret_cast<uint8_t*>(staging_.data()) + staged_, 0,
                  samplesPerCall_ * 2 - staged_);
      staged_ = 0;
      const int bytes = encodeCall(reinterpret_cast<int32_t*>(staging_.data()), samplesPerCall_);
      if (bytes < 0) {
        drain_ = DrainState::Done;
        return false;
      }
      if (bytes > 0) {
        frame = lastFrame(bytes);
        return true;
      }
    }
  }
  // Nothing ever reached the library: there is nothing to drain, and asking would only
  // make it invent a frame of silence.
  while (fed_ && drainCalls_ < kMaxDrainCalls) {
    ++drainCalls_;
    const int bytes = encodeCall(nullptr, 0);
    if (bytes > 0) {
      frame = lastFrame(bytes);
      return true;
    }
    // A sound shorter than the library's delay comes out only after a few empty answers.
    if (bytes < 0 || produced_) break;
  }
  drain_ = DrainState::Done;
  return false;
}

}  // namespace qm
