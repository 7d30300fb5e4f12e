/*
 * Turns the source's picture, frame rate and sound formats, together with the job's requested
 * settings, into the concrete values a job encodes with. A zero in a spec field means "take it
 * from the source". ResolvePicture, ResolveFrameRate and ResolveAudio fill the VideoSpec and
 * AudioSpec in place. Where they can refuse, they put a sentence in `reason` and return false.
 * MaxFrameRate bounds a rate by the H.264 level at the output size, and CapFrameRate and
 * StandardRateForVariable move a rate down to a standard PSP rate and return a note for the user.
 */
#include "engine/worker_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "codec/output_limits.h"
#include "mp4/video_level.h"
#include "picture/input_limits.h"

namespace qm {

namespace {

// True when `fps` lies within 0.2 % of a whole multiple of `base`.
bool IsMultipleOf(double fps, double base) {
  // The tolerance scales with fps. For 50 fps against base 25 the multiple is 2 and the difference
  // is 0. For 59.94 fps against base 30 the multiple is 2 and |59.94 - 60| = 0.06 is within
  // 0.11988, so 59.94 also counts as a multiple of 30.
  const double multiple = std::round(fps / base);
  return multiple >= 1 && std::fabs(fps - multiple * base) <= fps * 0.002;
}

std::string RateText(double fps) {
  // Two decimals, then trailing zeros and a bare point are dropped: 25.00 gives "25" and 23.976
  // gives "23.98".
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", fps);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

double MaxFrameRate(VideoCodec codec, int32_t width, int32_t height) {
  // Only H.264 at a known size is limited by level; every other case gets the flat PSP ceiling.
  if (codec != VideoCodec::H264 || width <= 0 || height <= 0) return kPspMaxFramesPerSecond;
  // Each side is rounded up to whole 16-pixel macroblocks: 480 x 272 gives 30 x 17 = 510. If the
  // level allows 11880 a second, that is 23.29 frames per second.
  const double macroblocks =
      double((int64_t{width} + 15) / 16) * double((int64_t{height} + 15) / 16);
  const double perSecond = double(H264MacroblocksPerSecond(VideoLevelFor(codec, width, height)));
  return std::min(kPspMaxFramesPerSecond, perSecond / macroblocks);
}

std::string CapFrameRate(VideoCodec codec, VideoSpec& video) {
  if (!video.frameRate.valid()) return "";
  const double fps = video.frameRate.value();
  const double cap = MaxFrameRate(codec, video.width, video.height);
  // A hair over the cap is the cap itself written as a fraction (30000/1000).
  if (fps <= cap * 1.0001) return "";
  // Order matters. 25 is tested first, so 50 and 100 fps become 25. 120 fps is a multiple of both
  // 24 and 30, so it falls through to 29.97. 48 fps is a multiple of 24 only, so it gets 23.976.
  if (IsMultipleOf(fps, 25.0)) {
    video.frameRate = {25000, 1000};
  } else if ((IsMultipleOf(fps, 24.0) || IsMultipleOf(fps, 24000.0 / 1001)) &&
             !IsMultipleOf(fps, 30.0) && !IsMultipleOf(fps, 30000.0 / 1001)) {
    video.frameRate = {24000, 1001};
  } else {
    video.frameRate = {30000, 1001};
  }
  // The rates above all lie below every cap the PSP's formats have at its sizes.
  return "the input's " + RateText(fps) + " frames per second are more than the PSP plays at " +
         std::to_string(video.width) + " x " + std::to_string(video.height) + "; the movie has " +
         RateText(video.frameRate.value()) + " frames per second";
}

// The rates are walked from slowest to fastest. The walk stops at the first one over the cap, or
// at the first one within 0.5 % of the peak. With a cap of 30, a peak of 20 gives 23.976, and a
// peak of 29.97 stops at 29.97 because it reaches 29.82.
std::string StandardRateForVariable(VideoCodec codec, double peakFps, VideoSpec& video) {
  struct Rate {
    int32_t num, den;
  };
  static constexpr Rate kStandardRates[] = {
      {15000, 1000}, {24000, 1001}, {25000, 1000}, {30000, 1001}};
  const double cap = MaxFrameRate(codec, video.width, video.height) * 1.0001;
  const Rate* chosen = nullptr;
  for (const Rate& rate : kStandardRates) {
    const double fps = double(rate.num) / rate.den;
    if (fps > cap) break;
    chosen = &rate;
    // 30 frames per second keep up with 29.97 within the odd frame.
    if (fps >= peakFps * 0.995) break;
  }
  // A cap below 15 leaves no standard rate: the frame rate is left as it was and no note is made.
  if (chosen == nullptr) return "";
  video.frameRate = {chosen->num, chosen->den};
  if (double(chosen->num) / chosen->den < peakFps * 0.995) {
    // Faster than any rate the PSP plays here: stretches of 50 or 48 are halved as a steady
    // picture that fast is, not shown at 29.97 with a judder.
    VideoSpec capped = video;
    // Example: a peak of 50 with a cap of 30 ends the loop on 29.97. The peak is written as
    // 50000/1000, CapFrameRate turns it into 25, and 25 is used. Limiting to 1000 fps keeps the
    // product within int32.
    capped.frameRate.num = static_cast<int32_t>(std::lround(std::min(peakFps, 1000.0) * 1000));
    capped.frameRate.den = 1000;
    // Only a non-empty note means CapFrameRate replaced the rate, and the replacement must still
    // fit this cap.
    if (!CapFrameRate(codec, capped).empty() &&
        double(capped.frameRate.num) / capped.frameRate.den <= cap) {
      video.frameRate = capped.frameRate;
    }
  }
  return "the input's frame rate varies (up to " + RateText(peakFps) +
         " frames per second); the movie has " +
         RateText(double(video.frameRate.num) / video.frameRate.den) + " frames per second";
}

int32_t PspSampleRateFor(int32_t sourceRate) {
  // The result starts at the first entry, so a source below every listed rate still gets one. The
  // loop keeps the last entry at or below the source.
  int32_t chosen = kPspSampleRates[0];
  for (int32_t rate : kPspSampleRates) {
    if (rate <= sourceRate) chosen = rate;
  }
  return chosen;
}

bool ResolvePicture(const VideoMediaType& type, VideoSpec& video, SourcePicture& picture,
                    std::string& reason) {
  int64_t height = type.height;
  // A negative height marks a top-down picture. The flag is toggled rather than set, so it
  // combines with a flip the job already asked for.
  if (height < 0) {
    height = -height;
    video.flip = !video.flip;
  }
  const int64_t width = type.width;
  // Checked in 64 bits before the narrowing casts below.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    reason = "the picture size of the input (" + std::to_string(type.width) + " x " +
             std::to_string(type.height) + ") is not supported";
    return false;
  }
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.format = PixelFormatOf(type.layout);
  picture.strideBytes = static_cast<int32_t>(RowStrideOf(picture.format, width));
  picture.frameBytes = static_cast<int32_t>(FrameSizeOf(picture.format, width, height));

  if (video.width == 0) video.width = picture.width;
  if (video.height == 0) video.height = picture.height;
  // Four bytes per output pixel, computed in 64 bits: 8192 x 8192 gives exactly 2^28 bytes, which
  // is not more than kMaxJobBufferBytes.
  const int64_t encodedBytes = int64_t{4} * video.width * video.height;
  if (video.width <= 0 || video.height <= 0 || video.width > kMaxPictureSide ||
      video.height > kMaxPictureSide || encodedBytes > kMaxJobBufferBytes) {
    reason = "the output picture size (" + std::to_string(video.width) + " x " +
             std::to_string(video.height) + ") is not supported";
    return false;
  }
  return true;
}

void ResolveFrameRate(Rational detected, VideoSpec& video) {
  video.frameRate = detected;
  // A negative pair would pass the quotient test; it is as meaningless as a zero one.
  if (!detected.valid() || detected.num / detected.den < 10 ||
      detected.num / detected.den > kMaxFramesPerSecond) {
    video.frameRate = {25, 1};
  }
}

bool NeedsResample(const AudioFormat& format, const AudioSpec& audio) {
  // Planar mono has the same bytes as interleaved mono, so it needs no conversion on that account.
  const bool interleaved16 =
      format.sampleFormat == SampleFormat::S16 && (!format.planar || format.channels == 1);
  return !interleaved16 || audio.channels != format.channels ||
         audio.sampleRateHz != format.sampleRateHz;
}

int64_t PieceFramesOf(const AudioFormat& format) {
  // Stays at least 1, since encodePcm steps through a block by this many frames.
  return std::max(format.sampleRateHz, 1);
}

bool ResolveAudio(const AudioFormat& format, AudioSpec& audio, AudioPlan& plan,
                  std::string& reason) {
  if (format.channels <= 0 || format.channels > kMaxInputChannels || format.sampleRateHz <= 0 ||
      format.sampleRateHz > kMaxInputSampleRateHz) {
    reason = "the sound format of the input (" + std::to_string(format.channels) + " channels, " +
             std::to_string(format.sampleRateHz) + " Hz, " +
             std::to_string(8 * format.bytesPerSample()) + " bits) is not supported";
    return false;
  }
  // Defaults are filled first, then clamped. A 6-channel 22050 Hz source with nothing requested
  // gets 2 channels at PspSampleRateFor's 24000. An explicit request below the minimum rate is
  // raised.
  if (audio.sampleRateHz == 0) audio.sampleRateHz = PspSampleRateFor(format.sampleRateHz);
  if (audio.channels == 0) audio.channels = format.channels;
  if (audio.channels > kPspMaxChannels) audio.channels = kPspMaxChannels;
  if (audio.sampleRateHz < kPspMinSampleRateHz) audio.sampleRateHz = kPspMinSampleRateHz;
  // Channels can be below 1 here only when the request itself was negative.
  if (audio.channels < 1 || audio.sampleRateHz > kMaxInputSampleRateHz) {
    reason = "the requested sound format (" + std::to_string(audio.channels) + " channels, " +
             std::to_string(audio.sampleRateHz) + " Hz) is not supported";
    return false;
  }
  plan.needResample = NeedsResample(format, audio);
  if (audio.bitrateKbps == 0) audio.bitrateKbps = 128;
  // Two seconds at two bytes a sample: 2 channels at 48000 Hz give 384000 bytes.
  plan.outputBufferBytes = int64_t{audio.channels} * audio.sampleRateHz * 4;
  if (plan.outputBufferBytes > kMaxJobBufferBytes) {
    reason = "the sound format of the input needs buffers too large to convert";
    return false;
  }
  return true;
}

}  // namespace qm
