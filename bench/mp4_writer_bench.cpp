// Throughput of the movie writer for a 90-minute film: 29.97 fps video at 768 kbit/s and
// 44.1 kHz AAC at 128 kbit/s, written to a temporary file in the worker's order, and the
// memory its sample index needs per sample.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp4/mp4_file_writer.h"

namespace {

constexpr int64_t kMovieSeconds = 90 * 60;
// Whole frames of a 90-minute movie, truncated: 5400 * 30000 / 1001 = 161838 video frames and 5400
// * 44100 / 1024 = 232558 audio frames.
constexpr int64_t kVideoFrames = kMovieSeconds * 30000 / 1001;
constexpr int64_t kAudioFrames = kMovieSeconds * 44100 / 1024;
// Integer division truncates: 96000 bytes/s over 29.97 fps gives 3203 bytes, and 16000 bytes/s
// over about 43.07 AAC frames per second gives 371 bytes.
constexpr int kVideoBytes = 768000 / 8 * 1001 / 30000;  // an average frame at 768 kbit/s
constexpr int kAudioBytes = 128000 / 8 * 1024 / 44100;

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir ? dir : "/tmp") + "/qm_bench_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp replaces the XXXXXX and creates the file. Its descriptor is closed at once because
  // every iteration reopens the path with fopen.
  int fd = mkstemp(name.data());
  if (fd >= 0) ::close(fd);
  return name.data();
}

void BmWriteNinetyMinuteMovie(benchmark::State& state) {
  // Frame sizes vary around the average as an encoder's do; key frames every 300.
  std::vector<uint8_t> payload(static_cast<size_t>(kVideoBytes) * 3);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 131);
  std::string path = TempPath();
  int64_t bytes = 0;
  double indexBytesPerSample = 0;
  for (auto _ : state) {
    qm::Mp4FileWriter writer(qm::BrandMode::Psp, qm::FilePtr(std::fopen(path.c_str(), "wb")));
    writer.addVideoStream({.codec = qm::VideoCodec::H264,
                           .bitrateKbps = 768,
                           .width = 320,
                           .height = 240,
                           .timescale = 30000,
                           .frameDuration = 1001});
    writer.addAudioStream(
        {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024});
    writer.setDecoderConfig(1, {0x12, 0x10});
    writer.writeHeader();
    writer.setDecoderConfig(
        0, {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
    int64_t v = 0, a = 0;
    bytes = 0;
    while (v < kVideoFrames || a < kAudioFrames) {
      // Picks the stream whose next frame starts earlier by comparing v*1001/30000 with
      // a*1024/44100, cross-multiplied so the test stays in int64; ties go to video. After v = 1,
      // audio follows until a = 2, because 2*1024*30000 = 61440000 passes 1001*44100 = 44144100.
      bool videoNext =
          a >= kAudioFrames || (v < kVideoFrames && v * 1001 * 44100 <= a * 1024 * 30000);
      if (videoNext) {
        // Sizes run from 1601 to 4803 bytes, averaging about kVideoBytes, and the payload of three
        // average frames holds every one of them. For v = 1, 7919 % 3203 = 1513 gives 3114 bytes.
        int size = kVideoBytes / 2 + static_cast<int>((v * 7919) % kVideoBytes);
        writer.writeFrame(payload.data(), size, 0, v % 300 == 0);
        bytes += size;
        ++v;
      } else {
        qm::Packet p;
        p.data = payload.data();
        p.size = kAudioBytes;
        p.stream = 1;
        p.flags = qm::kPacketFlagKey;
        writer.writePacket(p);
        bytes += kAudioBytes;
        ++a;
      }
    }
    const auto& tracks = writer.movieState().tracks;
    // Uses capacity, not size, so the slack the sample vectors reserved counts in the per-sample
    // figure. The value is read before finish().
    size_t indexBytes =
        (tracks[0].samples.capacity() + tracks[1].samples.capacity()) * sizeof(qm::SampleEntry);
    indexBytesPerSample =
        static_cast<double>(indexBytes) / static_cast<double>(kVideoFrames + kAudioFrames);
    if (writer.finish() != 0) state.SkipWithError("write failed");
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * (kVideoFrames + kAudioFrames));
  // bytes holds the last iteration's total, which every iteration repeats because the frame sizes
  // are fixed.
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["packets"] = static_cast<double>(kVideoFrames + kAudioFrames);
  state.counters["index_bytes_per_sample"] = indexBytesPerSample;
  state.counters["sample_entry_bytes"] = static_cast<double>(sizeof(qm::SampleEntry));
}
// Three fixed iterations measured by wall clock, which includes time spent waiting on the file.
BENCHMARK(BmWriteNinetyMinuteMovie)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
