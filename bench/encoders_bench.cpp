// Speed floor of a conversion: frames per second of each video encoder at the PSP sizes,
// in one and two passes, and how many times faster than real time the AAC encoder and the
// resampler run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/faac_audio_encoder.h"
#include "codec/x264_video_encoder.h"
#include "codec/xvid_video_encoder.h"
#include "engine/swr_audio_resampler.h"

namespace {

// Every clip and every encoding pass covers this many frames, so each video iteration encodes 100
// frames per pass.
constexpr int kClipFrames = 100;
// Frame rate handed to the encoders; the ffmpeg pattern is generated at the same 25 frames per
// second.
constexpr int kFps = 25;

// A moving test pattern under light grain (YV12), made once per size with the ffmpeg command
// line; a synthetic moving gradient when ffmpeg is not at hand.
const std::vector<uint8_t>& Clip(int width, int height) {
  // Cache keyed by (width, height). Each size is generated once per process, and later calls
  // return the same vector by reference, which stays valid because map elements do not move.
  static std::map<std::pair<int, int>, std::vector<uint8_t>> clips;
  auto& pictures = clips[{width, height}];
  if (!pictures.empty()) return pictures;
  // A YV12 frame is a full luma plane plus two quarter-size chroma planes: 368x208 gives 76544
  // luma bytes and 114816 bytes per frame.
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t frameBytes = luma * 3 / 2;
  const std::string file =
      (std::filesystem::temp_directory_path() / ("qm_bench_" + std::to_string(width) + ".yuv"))
          .string();
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=s=" + std::to_string(width) + "x" +
      std::to_string(height) + ":r=25,noise=alls=8:allf=t\" -frames:v " +
      std::to_string(kClipFrames) + " -pix_fmt yuv420p -f rawvideo " + file;
  // A nonzero exit status leaves pictures empty. Output of the wrong length is caught by the size
  // check below, so in either case the synthetic clip is used.
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(file, std::ios::binary);
    pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(file);
  // Fallback clip: chroma bytes stay at 128 and luma is a ramp that shifts with the frame number.
  // For width 368, frame 1, byte 369 gets 1*2 + 3 + 1 = 6, wrapping modulo 256.
  if (pictures.size() != frameBytes * kClipFrames) {
    pictures.assign(frameBytes * kClipFrames, 128);
    for (int f = 0; f < kClipFrames; ++f) {
      for (size_t i = 0; i < luma; ++i) {
        pictures[f * frameBytes + i] = static_cast<uint8_t>((i % width) * 2 + f * 3 + (i / width));
      }
    }
  }
  return pictures;
}

// Any codec other than H264 is opened with Xvid. The error text is dropped, and a null pointer
// reports the failure.
std::unique_ptr<qm::VideoEncoder> OpenEncoder(qm::VideoCodec format,
                                              const qm::VideoEncoderParams& params) {
  std::string error;
  if (format == qm::VideoCodec::H264) return qm::X264VideoEncoder::open(params, error);
  return qm::XvidVideoEncoder::open(params, error);
}

// Opens a fresh encoder for one pass and feeds it all kClipFrames pictures of the clip. The encode
// results are only kept alive against the optimiser. Returns false only when the encoder cannot be
// opened.
bool EncodePass(qm::VideoCodec format, int width, int height, qm::EncoderPass pass,
                const std::string& statsFile, const std::vector<uint8_t>& pictures) {
  qm::VideoEncoderParams params;
  params.bitrateKbps = 768;
  params.pass = pass;
  params.statsFile = statsFile;
  params.width = width;
  params.height = height;
  params.frameRate = {kFps, 1};
  params.quality = qm::QualityLevel::VeryHigh;
  auto encoder = OpenEncoder(format, params);
  if (!encoder) return false;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
  for (int f = 0; f < kClipFrames; ++f) {
    qm::EncodedFrame frame;
    benchmark::DoNotOptimize(
        encoder->encode({pictures.data() + f * frameBytes, frameBytes}, frame));
  }
  return true;
}

// Arguments: format, width, height, passes. "fps" counts output frames of the whole
// conversion (both passes of a two-pass job).
void BmVideoEncoder(benchmark::State& state) {
  const auto codec = qm::VideoCodecFromInt(static_cast<int32_t>(state.range(0)));
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  const int passes = static_cast<int>(state.range(3));
  const std::vector<uint8_t>& pictures = Clip(width, height);
  const std::string stats =
      (std::filesystem::temp_directory_path() / "qm_bench_stats.log").string();
  // Each iteration opens, runs and destroys the encoders, so their setup is timed too. In two-pass
  // mode both passes get the same stats path, and the second pass runs only if the first one
  // opened.
  for (auto _ : state) {
    bool ok = true;
    if (passes == 1) {
      ok = EncodePass(codec, width, height, qm::EncoderPass::Single, "", pictures);
    } else {
      ok = EncodePass(codec, width, height, qm::EncoderPass::First, stats, pictures) &&
           EncodePass(codec, width, height, qm::EncoderPass::Second, stats, pictures);
    }
    if (!ok) {
      state.SkipWithError("encoder did not open");
      break;
    }
  }
  std::filesystem::remove(stats);
  // kIsIterationInvariantRate multiplies 100 by the iteration count and divides by the elapsed
  // time. A two-pass iteration of 0.5 s therefore reports 200 fps, although 200 frames were
  // encoded.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kClipFrames),
                                             benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(codec == qm::VideoCodec::H264 ? "H.264 " : "MPEG-4 ") +
                 std::to_string(width) + "x" + std::to_string(height) + ", " +
                 std::to_string(passes) + " pass" + (passes > 1 ? "es" : ""));
}

// Each row is format, width, height and passes; both sizes appear for both codecs, in one and in
// two passes.
BENCHMARK(BmVideoEncoder)
    ->ArgNames({"format", "width", "height", "passes"})
    ->Args({qm::ToInt(qm::VideoCodec::Mpeg4), 368, 208, 1})
    ->Args({qm::ToInt(qm::VideoCodec::Mpeg4), 320, 240, 1})
    ->Args({qm::ToInt(qm::VideoCodec::Mpeg4), 368, 208, 2})
    ->Args({qm::ToInt(qm::VideoCodec::Mpeg4), 320, 240, 2})
    ->Args({qm::ToInt(qm::VideoCodec::H264), 368, 208, 1})
    ->Args({qm::ToInt(qm::VideoCodec::H264), 320, 240, 1})
    ->Args({qm::ToInt(qm::VideoCodec::H264), 368, 208, 2})
    ->Args({qm::ToInt(qm::VideoCodec::H264), 320, 240, 2})
    ->Unit(benchmark::kMillisecond);

// Interleaved 16-bit PCM: a 440 Hz tone on channel 0 and 550 Hz on channel 1, each at 0.3 of full
// scale, plus hiss of up to 0.05 from a linear congruential step. The peak of 0.35 keeps every
// sample inside int16_t.
std::vector<int16_t> Music(int frames, int channels, int rateHz) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  uint32_t noise = 1;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double tone = 0.3 * std::sin(2 * 3.14159265 * (440.0 + 110 * c) * i / rateHz);
      // The generator state read as int32_t and divided by 2^31 lies in [-1, 1).
      const double hiss = 0.05 * (static_cast<int32_t>(noise) / 2147483648.0);
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>((tone + hiss) * 32767);
    }
  }
  return pcm;
}

// "realtime" = seconds of sound encoded per second.
void BmAacEncoder(benchmark::State& state) {
  const int rateHz = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  constexpr int kSeconds = 10;
  const std::vector<int16_t> pcm = Music(kSeconds * rateHz, channels, rateHz);
  // At 48000 Hz stereo a chunk is 4800 frames of 4 bytes, which is 19200 bytes. With each listed
  // rate the 10 s clip divides into exactly 100 chunks; min() below only trims a last chunk when
  // it does not.
  const size_t chunkBytes = rateHz / 10 * channels * 2;  // 100 ms chunks, as a source delivers
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const size_t totalBytes = pcm.size() * 2;
  // Opening the encoder inside the loop puts its setup into every timed iteration.
  for (auto _ : state) {
    qm::AudioEncoderParams params;
    params.bitrateKbps = 128;
    params.sampleRateHz = rateHz;
    params.channels = channels;
    std::string error;
    auto encoder = qm::FaacAudioEncoder::open(params, error);
    if (!encoder) {
      state.SkipWithError("encoder did not open");
      break;
    }
    std::span<const uint8_t> frame;
    // For each chunk, encode is called again with the same chunk for as long as it returns true,
    // taking each frame it yields. drain is then called until it returns false.
    for (size_t at = 0; at < totalBytes; at += chunkBytes) {
      std::span<const uint8_t> chunk(bytes + at, std::min(chunkBytes, totalBytes - at));
      while (encoder->encode(chunk, frame)) benchmark::DoNotOptimize(frame.data());
    }
    while (encoder->drain(frame)) benchmark::DoNotOptimize(frame.data());
  }
  // Ten seconds of sound per iteration, divided by the elapsed seconds: an iteration of 200 ms
  // reads as 50, fifty times real time.
  state.counters["realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BmAacEncoder)
    ->ArgNames({"rate", "channels"})
    ->Args({48000, 2})
    ->Args({44100, 2})
    ->Args({24000, 1})
    ->Unit(benchmark::kMillisecond);

// 5.1 planar float at 48 kHz (what AC-3 and AAC decoders give) folded to stereo 44.1 kHz:
// the heaviest conversion a film brings.
void BmResampler(benchmark::State& state) {
  constexpr int kSeconds = 10;
  constexpr int kChunkFrames = 1536;  // one AC-3 frame
  qm::AudioFormat source;
  source.sampleFormat = qm::SampleFormat::Float;
  source.planar = true;
  source.channels = 6;
  source.sampleRateHz = 48000;
  source.channelMask = 0x3F;
  // Six planes of 1536 floats laid end to end. All of them are filled from one sine sequence that
  // continues across the planes.
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * 6);
  for (size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
  }
  // 352800 bytes, far more than the roughly 1411 output frames that one 1536-frame chunk yields at
  // 44.1 kHz.
  std::vector<uint8_t> out(2 * 44100 * 2 * 2);
  // The last value, 1536 * 4 = 6144, is the byte length of one channel's plane in chunk.
  const qm::PcmBlock block{reinterpret_cast<const uint8_t*>(chunk.data()), kChunkFrames,
                           int64_t{kChunkFrames} * 4};
  for (auto _ : state) {
    qm::SwrAudioResampler resampler;
    if (!resampler.open(source, 2, 44100)) {
      state.SkipWithError("resampler did not open");
      break;
    }
    // The same chunk is fed ceil(480000 / 1536) = 313 times, 480768 frames, a little over ten
    // seconds. The resampler is opened per iteration, so its setup is timed as well.
    for (int frames = 0; frames < kSeconds * 48000; frames += kChunkFrames) {
      benchmark::DoNotOptimize(resampler.convert(out.data(), static_cast<int>(out.size()), block));
    }
  }
  state.counters["realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BmResampler)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
