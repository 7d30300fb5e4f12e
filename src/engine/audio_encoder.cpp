/*
 * Wraps the FAAC library as an EncoderAdapter that turns interleaved 16-bit PCM into raw AAC-LC
 * frames. Open checks the format, opens and configures the library handle, and keeps its decoder
 * configuration; until Open succeeds, Encode and Flush return 0. Encode gathers input in staging_
 * until one call's worth of samples is there, and encodeRecord writes each frame the library
 * returns as a length-prefixed record. Flush pads the last partial frame with silence, then drains
 * the library's delayed frames, tracked by drain_, fed_ and produced_. Close resets everything for
 * the next Open.
 */
#include "engine/audio_encoder.h"

#include <faac.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/output_limits.h"

namespace qm {

namespace {

constexpr int kMaxChannels = kMaxEncodedChannels;
// The library's drain ends after a handful of empty calls; this only guards against a
// library that never says it is done.
constexpr int kMaxDrainCalls = 16;

}  // namespace

void AudioEncoder::HandleCloser::operator()(void* handle) const {
  faacEncClose(static_cast<faacEncHandle>(handle));
}

int AudioEncoder::Open(const AudioJobParams& params) {
  Close();
  error_.clear();
  // A bitrate of 0 means 128 kbit/s.
  const int bitrateKbps = params.bitrateKbps == 0 ? 128 : params.bitrateKbps;
  if (params.sampleRate <= 0 || params.sampleRate > kMaxEncodedSampleRateHz ||
      params.channels <= 0 || params.channels > kMaxChannels || bitrateKbps < 0) {
    error_ = "AAC encoder: unsupported format (" + std::to_string(params.sampleRate) + " Hz, " +
             std::to_string(params.channels) + " channels)";
    return -1;
  }

  unsigned long inputSamples = 0;
  unsigned long maxOutputBytes = 0;
  handle_.reset(faacEncOpen(static_cast<unsigned long>(params.sampleRate),
                            static_cast<unsigned int>(params.channels), &inputSamples,
                            &maxOutputBytes));
  // The library must take exactly kSamplesPerChannel samples per channel per call (2048 for
  // stereo), the frame size samplesPerChannel reports.
  if (!handle_ || inputSamples == 0 || maxOutputBytes == 0 ||
      inputSamples != static_cast<unsigned long>(kSamplesPerChannel * params.channels)) {
    error_ = "AAC encoder: the FAAC library cannot encode " + std::to_string(params.sampleRate) +
             " Hz with " + std::to_string(params.channels) + " channels";
    Close();
    return -1;
  }
  samplesPerCall_ = static_cast<int>(inputSamples);
  // staging_ holds one call's samples, while staged_ counts bytes, so stereo staging is full at
  // 4096 bytes.
  staging_.assign(samplesPerCall_, 0);
  staged_ = 0;
  frame_.assign(maxOutputBytes, 0);

  faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(handle_.get());
  config->mpegVersion = MPEG4;
  config->aacObjectType = LOW;
  config->allowMidside = 1;
  config->useLfe = 0;
  config->useTns = 0;
  // The total bitrate is split across the channels: 128 kbit/s in stereo gives 64000 per channel.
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
    error_ = "AAC encoder: " + std::to_string(bitrateKbps) + " kbit/s is not possible with " +
             std::to_string(params.channels) + " channel(s) at " +
             std::to_string(params.sampleRate) + " Hz; choose a lower audio bitrate";
    Close();
    return -1;
  }

  unsigned char* info = nullptr;
  unsigned long infoBytes = 0;
  if (faacEncGetDecoderSpecificInfo(handle_.get(), &info, &infoBytes) < 0 || info == nullptr ||
      infoBytes == 0) {
    // The library hands out a buffer the caller frees. It is freed on failure, and on success it
    // is copied first and then freed.
    std::free(info);
    error_ = "AAC encoder: the FAAC library gave no decoder configuration";
    Close();
    return -1;
  }
  decoderConfig_.assign(info, info + infoBytes);
  std::free(info);
  drain_ = DrainState::Idle;
  return 0;
}

int AudioEncoder::encodeRecord(int32_t* input, int samples, uint8_t* out, int capacity,
                               int& position) {
  // The library's signature takes int32_t*, but with FAAC_INPUT_16BIT it reads 16-bit samples,
  // which is what staging_ holds.
  const int bytes = faacEncEncode(handle_.get(), input, static_cast<unsigned int>(samples),
                                  frame_.data(), static_cast<unsigned int>(frame_.size()));
  if (samples > 0) fed_ = true;
  if (bytes <= 0) return bytes < 0 ? -1 : 0;
  produced_ = true;
  // position already counts the 2-byte length, so it is compared with capacity directly. A frame
  // longer than 0xFFFF cannot fit the 16-bit length.
  if (bytes > 0xFFFF || int64_t{position} + bytes > capacity) {
    error_ = "AAC encoder: output buffer too small; a frame was lost";
    return -1;
  }
  const uint16_t length = static_cast<uint16_t>(bytes);
  // Each length goes in the two bytes before position, which is why callers start position at 2.
  // Frames of 300 and 280 bytes put their lengths at 0 and 302 and their data at 2 and 304.
  // position ends at 586, so the caller reports 584 bytes.
  std::memcpy(out + position - 2, &length, sizeof length);
  std::memcpy(out + position, frame_.data(), bytes);
  position += bytes + 2;
  return bytes;
}

int AudioEncoder::Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity,
                         bool& /*keyFrame*/) {
  if (!handle_ || out == nullptr || capacity < 2) return 0;
  const int stagingBytes = samplesPerCall_ * 2;
  auto* staging = reinterpret_cast<uint8_t*>(staging_.data());
  int position = 2;
  while (inBytes > 0 && in != nullptr) {
    // Input may end mid-frame; the rest stays staged for the next call or for Flush.
    const int take = std::min(inBytes, stagingBytes - staged_);
    std::memcpy(staging + staged_, in, take);
    staged_ += take;
    in += take;
    inBytes -= take;
    if (staged_ == stagingBytes) {
      encodeRecord(reinterpret_cast<int32_t*>(staging_.data()), samplesPerCall_, out, capacity,
                   position);
      staged_ = 0;
    }
  }
  return position - 2;
}

int AudioEncoder::Flush(uint8_t* out, int capacity) {
  // Once drain_ is Done, a return of 0 tells the caller the stream has ended.
  if (!handle_ || out == nullptr || capacity < 2 || drain_ == DrainState::Done) return 0;
  int position = 2;
  if (drain_ == DrainState::Idle) {
    drain_ = DrainState::LibraryDelay;
    if (staged_ > 0) {
      // A whole frame with silence after the staged part: the decoder sees 1024 samples
      // per frame either way, and the sound ends where it ended.
      std::memset(reinterpret_cast<uint8_t*>(staging_.data()) + staged_, 0,
                  samplesPerCall_ * 2 - staged_);
      const int result = encodeRecord(reinterpret_cast<int32_t*>(staging_.data()), samplesPerCall_,
                                      out, capacity, position);
      staged_ = 0;
      if (result < 0) {
        drain_ = DrainState::Done;
        return position - 2;
      }
    }
  }
  // Nothing ever reached the library: there is nothing to drain, and asking would only
  // make it invent a frame of silence.
  for (int call = 0; call < kMaxDrainCalls && fed_; ++call) {
    // With less than one frame of room left, Flush returns with drain_ still LibraryDelay. The
    // next call then resumes draining without encoding the padded frame again.
    if (capacity - position < static_cast<int>(frame_.size())) return position - 2;
    const int result = encodeRecord(nullptr, 0, out, capacity, position);
    // A sound shorter than the library's delay comes out only after a few empty answers.
    if (result < 0 || (result == 0 && produced_)) break;
  }
  // This is also reached after kMaxDrainCalls, so a later call returns 0.
  drain_ = DrainState::Done;
  return position - 2;
}

int AudioEncoder::GetDecoderConfig(const uint8_t*& bytes) {
  bytes = decoderConfig_.empty() ? nullptr : decoderConfig_.data();
  return static_cast<int>(decoderConfig_.size());
}

void AudioEncoder::Close() {
  handle_.reset();
  staging_.clear();
  // shrink_to_fit releases the buffers' memory. The counters and flags reset so that a following
  // Open starts with nothing staged and a fresh drain.
  staging_.shrink_to_fit();
  frame_.clear();
  frame_.shrink_to_fit();
  decoderConfig_.clear();
  decoderConfig_.shrink_to_fit();
  staged_ = 0;
  samplesPerCall_ = 0;
  drain_ = DrainState::Idle;
  fed_ = false;
  produced_ = false;
}

}  // namespace qm
