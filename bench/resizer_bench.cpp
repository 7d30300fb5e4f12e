// Our resizer and frame converter against libswscale (SWS_BICUBIC) on the worker's sizes.
// Prints Google Benchmark's table and then, per case, ours / swscale and whether the
// vectorised resizer gave the reference bytes.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "picture/resizer.h"
#include "picture/scaling_frame_converter.h"

namespace {

using namespace qm;

// Lets SwsPtr release a context with sws_freeContext when it goes out of scope.
struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// top, bottom, left and right are bars in output pixels. The picture is scaled into the output
// size minus those bars.
struct ResizeCase {
  const char* name;
  int srcW, srcH, outW, outH, top, bottom, left, right;
};

const ResizeCase kResizeCases[] = {
    {"720x480->368x208", 720, 480, 368, 208, 0, 0, 0, 0},
    {"1920x1080->368x208", 1920, 1080, 368, 208, 0, 0, 0, 0},
    {"1280x720->320x240 4:3 pillars 40+40", 1280, 720, 320, 240, 0, 0, 40, 40},
    {"160x120->320x240", 160, 120, 320, 240, 0, 0, 0, 0},
};

// Deterministic fill: (k % 1024) / 5 ramps from 0 to 204 across each 1024 bytes, (k / 4096) % 64
// adds a step every 4096 bytes, and bits 16-19 of a linear congruential state add 0 to 15 of
// noise, all wrapped to a byte.
std::vector<uint8_t> Picture(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  uint32_t s = 12345;
  for (size_t k = 0; k < bytes; ++k) {
    s = s * 1103515245u + 12345u;
    // Smooth ramps with some noise, like decoded video.
    v[k] = static_cast<uint8_t>(((k % 1024) / 5 + (k / 4096) % 64 + ((s >> 16) & 15)) & 255);
  }
  return v;
}

// One contiguous YV12 buffer: Y, then V at w*h, then U at w*h*5/4. Callers hand the planes to each
// library in the order it takes: V before U for Resizer, and U before V for swscale's YUV420P.
struct Yv12 {
  int w, h;
  std::vector<uint8_t> bytes;
  Yv12(int width, int height)
      : w(width), h(height), bytes(Picture(size_t(width) * height * 3 / 2)) {}
  uint8_t* y() { return bytes.data(); }
  uint8_t* v() { return bytes.data() + size_t(w) * h; }
  uint8_t* u() { return bytes.data() + size_t(w) * h * 5 / 4; }
};

// Records, per case, whether the default kernel matched the reference kernel byte for byte. main
// labels cases absent from this map as converter cases.
std::map<std::string, bool> g_bitExact;

void BmResizeOurs(benchmark::State& state, ResizeCase c) {
  Yv12 in(c.srcW, c.srcH), out(c.outW, c.outH), ref(c.outW, c.outH);
  auto resizer = Resizer::create(c.outW, c.outH, c.srcW, c.srcH, c.top, c.bottom, c.left, c.right);
  ConstPlanarImage src{{in.y(), in.v(), in.u()}, {c.srcW, c.srcW / 2, c.srcW / 2}};
  PlanarImage dst{{out.y(), out.v(), out.u()}, {c.outW, c.outW / 2, c.outW / 2}};
  PlanarImage refDst{{ref.y(), ref.v(), ref.u()}, {c.outW, c.outW / 2, c.outW / 2}};
  // out and ref start from the same filler bytes, so any bytes that neither kernel writes compare
  // equal.
  resizer->scale(refDst, src, ResizerKernel::Reference);
  resizer->scale(dst, src);
  g_bitExact[c.name] = out.bytes == ref.bytes;
  for (auto _ : state) {
    resizer->scale(dst, src);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}

void BmResizeSwscale(benchmark::State& state, ResizeCase c) {
  Yv12 in(c.srcW, c.srcH), out(c.outW, c.outH);
  // swscale is given only the inner area and writes it at the bars' offset. For 1280x720 into
  // 320x240 with 40+40 pillars it scales to 240x240 and starts 40 luma and 20 chroma bytes into
  // each row.
  const int innerW = c.outW - c.left - c.right, innerH = c.outH - c.top - c.bottom;
  SwsPtr sws(sws_getContext(c.srcW, c.srcH, AV_PIX_FMT_YUV420P, innerW, innerH, AV_PIX_FMT_YUV420P,
                            SWS_BICUBIC, nullptr, nullptr, nullptr));
  const uint8_t* src[3] = {in.y(), in.u(), in.v()};
  const int srcStride[3] = {c.srcW, c.srcW / 2, c.srcW / 2};
  // The chroma offsets halve top and left, so the bars need to be even for chroma to line up with
  // luma.
  uint8_t* dst[3] = {out.y() + c.top * c.outW + c.left,
                     out.u() + (c.top / 2) * (c.outW / 2) + c.left / 2,
                     out.v() + (c.top / 2) * (c.outW / 2) + c.left / 2};
  const int dstStride[3] = {c.outW, c.outW / 2, c.outW / 2};
  for (auto _ : state) {
    sws_scale(sws.get(), src, srcStride, 0, c.srcH, dst, dstStride);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}

struct ConvertCase {
  const char* name;
  PixelFormat format;
  AVPixelFormat swsFormat;
  int bytesPerPixel;
  bool bottomUp;
};

// 640x480 into 368x208 with 46-pixel pillars on each side leaves a 276x208 picture, and the
// swscale case is given that size directly.
const ConvertCase kConvertCases[] = {
    {"Convert YUY2 640x480->368x208 pillars", PixelFormat::YUY2, AV_PIX_FMT_YUYV422, 2, false},
    {"Convert RGB32 bottom-up 640x480->368x208 pillars", PixelFormat::RGB32, AV_PIX_FMT_BGRA, 4,
     true},
};

void BmConvertOurs(benchmark::State& state, ConvertCase c) {
  const std::vector<uint8_t> frame = Picture(size_t(640) * 480 * c.bytesPerPixel);
  ScalingFrameConverter conv;
  if (conv.setup({.sourceWidth = 640,
                  .sourceHeight = 480,
                  .sourceFormat = c.format,
                  .outputWidth = 368,
                  .outputHeight = 208,
                  .bars = {0, 0, 46, 46}}) != 0) {
    state.SkipWithError("Setup failed");
    return;
  }
  const uint8_t* out = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(conv.convert(frame.data(), 640 * c.bytesPerPixel, out));
    benchmark::DoNotOptimize(out);
  }
}

void BmConvertSwscale(benchmark::State& state, ConvertCase c) {
  const std::vector<uint8_t> frame = Picture(size_t(640) * 480 * c.bytesPerPixel);
  Yv12 out(368, 208);
  SwsPtr sws(sws_getContext(640, 480, c.swsFormat, 276, 208, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                            nullptr, nullptr, nullptr));
  const int rowBytes = 640 * c.bytesPerPixel;
  // For bottom-up input swscale starts at row 479 with a negative stride, so it reads the rows
  // upward.
  const uint8_t* src[1] = {c.bottomUp ? frame.data() + size_t(479) * rowBytes : frame.data()};
  const int srcStride[1] = {c.bottomUp ? -rowBytes : rowBytes};
  // Offsets of 46 luma bytes and 23 chroma bytes place the picture between the pillars; chroma
  // rows are 184 bytes wide.
  uint8_t* dst[3] = {out.y() + 46, out.u() + 23, out.v() + 23};
  const int dstStride[3] = {368, 184, 184};
  for (auto _ : state) {
    sws_scale(sws.get(), src, srcStride, 0, 480, dst, dstStride);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}

// Keeps the console output and remembers each benchmark's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Values are in each benchmark's time unit, and main sets that unit to microseconds for every
  // case.
  std::map<std::string, double> timesUs;  // CPU time per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    // Only plain iteration runs are kept, so aggregate rows from repetitions do not overwrite
    // them. With repetitions, the last run of a name is the one that stays.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        // CPU time: the wall clock of a shared, loaded machine says more about the
        // neighbours than about the code.
        timesUs[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (const ResizeCase& c : kResizeCases) {
    // Each case is registered twice, with the suffixes /ours and /swscale. The loop below rebuilds
    // these names to pair the two timings.
    benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), BmResizeOurs, c)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(c.name) + "/swscale").c_str(), BmResizeSwscale, c)
        ->Unit(benchmark::kMicrosecond);
    names.push_back(c.name);
  }
  for (const ConvertCase& c : kConvertCases) {
    benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), BmConvertOurs, c)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(c.name) + "/swscale").c_str(), BmConvertSwscale, c)
        ->Unit(benchmark::kMicrosecond);
    names.push_back(c.name);
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-52s %14s %14s %8s %s\n", "case", "ours cpu us", "swscale cpu us", "ratio",
              "bit-exact");
  for (const std::string& name : names) {
    const auto ours = reporter.timesUs.find(name + "/ours");
    const auto sws = reporter.timesUs.find(name + "/swscale");
    // A case is skipped when a filter left either of its halves unrun.
    if (ours == reporter.timesUs.end() || sws == reporter.timesUs.end()) continue;
    const auto exact = g_bitExact.find(name);
    // A ratio below 1 means ours is faster: 120 us against 300 us prints 0.40.
    std::printf("%-52s %14.1f %14.1f %8.2f %s\n", name.c_str(), ours->second, sws->second,
                ours->second / sws->second,
                exact == g_bitExact.end() ? "(converter)" : (exact->second ? "yes" : "NO"));
  }
  benchmark::Shutdown();
  return 0;
}
