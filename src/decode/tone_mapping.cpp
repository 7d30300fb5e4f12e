#include "decode/tone_mapping.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

namespace qm {
namespace {

// The light of SDR white: the tone mapper's 1.0.
constexpr double kSdrWhiteNits = 100;
// HLG is made for a 1000 cd/m2 display, and most PQ masters peak there.
constexpr double kTypicalPeakNits = 1000;
constexpr double kMaxPeakNits = 10000;  // the top of the PQ scale
// Pictures up to this long side are mapped as they are; larger ones are brought down by
// a whole factor, which keeps their shape and still leaves the PSP's resizer twice its
// largest picture.
constexpr int32_t kLongestMappedSide = 960;

// The brightest light the stream says it holds: its content light level, else its
// mastering display's peak.
double StatedPeakNits(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
  if (data != nullptr && size >= sizeof(AVContentLightMetadata)) {
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(data);
    if (light->MaxCLL > 0) return light->MaxCLL;
  }
  data = av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
  if (data != nullptr && size >= sizeof(AVMasteringDisplayMetadata)) {
    const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
    if (display->has_luminance && display->max_luminance.den > 0) {
      return av_q2d(display->max_luminance);
    }
  }
  return 0;
}

// Colour descriptions the mapping's scaler knows; anything else is read as BT.2020, the
// colours HDR is made in.
AVColorPrimaries KnownPrimaries(AVColorPrimaries primaries) {
  switch (primaries) {
    case AVCOL_PRI_BT709:
    case AVCOL_PRI_BT2020:
    case AVCOL_PRI_SMPTE431:
    case AVCOL_PRI_SMPTE432:
      return primaries;
    default:
      return AVCOL_PRI_BT2020;
  }
}

AVColorSpace KnownMatrix(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return matrix;
    default:
      return AVCOL_SPC_BT2020_NCL;
  }
}

}  // namespace

ToneMapping PlanToneMapping(const AVStream* stream, int32_t width, int32_t height,
                            std::string& note) {
  ToneMapping mapping;
  const AVCodecParameters* parameters = stream->codecpar;
  const AVColorTransferCharacteristic transfer = parameters->color_trc;
  if (transfer != AVCOL_TRC_SMPTE2084 && transfer != AVCOL_TRC_ARIB_STD_B67) return mapping;
  mapping.transfer = transfer;
  mapping.primaries = KnownPrimaries(parameters->color_primaries);
  mapping.matrix = KnownMatrix(parameters->color_space);
  mapping.fullRange = parameters->color_range == AVCOL_RANGE_JPEG;
  const double stated = transfer == AVCOL_TRC_SMPTE2084 ? StatedPeakNits(stream) : 0;
  mapping.peakNits =
      stated > 0 ? std::clamp(stated, kSdrWhiteNits, kMaxPeakNits) : kTypicalPeakNits;
  const int32_t longest = std::max(width, height);
  if (longest > kLongestMappedSide && width > 0 && height > 0) {
    const int32_t factor = (longest + kLongestMappedSide - 1) / kLongestMappedSide;
    mapping.width = std::max(2, width / factor / 2 * 2);
    mapping.height = std::max(2, height / factor / 2 * 2);
  }
  note = std::string("the picture is HDR (") + (transfer == AVCOL_TRC_SMPTE2084 ? "PQ" : "HLG") +
         "); its colours were mapped to SDR";
  return mapping;
}

std::vector<FilterStep> ToneMappingSteps(const ToneMapping& mapping) {
  if (!mapping.enabled()) return {};
  // The scaler's names for colours are FFmpeg's numbers; its range is 0 limited, 1 full.
  std::string into = "tin=" + std::to_string(mapping.transfer) +
                     ":pin=" + std::to_string(mapping.primaries) +
                     ":min=" + std::to_string(mapping.matrix) +
                     ":rin=" + std::string(mapping.fullRange ? "1" : "0") +
                     ":t=linear:npl=" + std::to_string(static_cast<int>(kSdrWhiteNits)) +
                     ":p=" + std::to_string(mapping.primaries);
  if (mapping.width > 0 && mapping.height > 0) {
    into += ":w=" + std::to_string(mapping.width) + ":h=" + std::to_string(mapping.height);
  }
  // In hundredths, written without the locale's decimal sign.
  const auto hundredths = static_cast<int64_t>(mapping.peakNits * 100 / kSdrWhiteNits + 0.5);
  const std::string cents = std::to_string(100 + hundredths % 100).substr(1);
  const std::string peak = std::to_string(hundredths / 100) + "." + cents;
  return {
      {"zscale", into},
      {"format", "pix_fmts=gbrpf32le"},
      {"zscale", "p=709"},
      // Mobius keeps everything below the SDR range as it is and rolls off above it;
      // without desaturation the colours stay as strong as SDR's.
      {"tonemap", std::string("tonemap=mobius:desat=0:peak=") + peak},
      {"zscale", "t=709:m=709:r=0"},
      {"format", "pix_fmts=yuv420p"},
  };
}

}  // namespace qm
