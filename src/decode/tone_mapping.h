// HDR pictures (the PQ or HLG transfer of BT.2100) mapped to the SDR colours (BT.709) every
// other picture of the converter has, before anything else is done to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/filter_step.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qm {

struct ToneMapping {
  // AVCOL_TRC_SMPTE2084 (PQ) or AVCOL_TRC_ARIB_STD_B67 (HLG); unspecified: no mapping.
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_BT2020;
  AVColorSpace matrix = AVCOL_SPC_BT2020_NCL;
  bool fullRange = false;
  double peakNits = 1000;  // the brightest light the pictures hold
  // The size the pictures are brought to on the way: the mapping works in floating-point
  // light per pixel, and a picture far larger than any the PSP shows would cost many
  // times as much. 0 = as stored.
  int32_t width = 0;
  int32_t height = 0;

  bool enabled() const { return transfer != AVCOL_TRC_UNSPECIFIED; }
};

// The mapping the width x height pictures of `stream` need: none unless the stream's
// transfer is PQ or HLG, and then `note` says what is done.
ToneMapping PlanToneMapping(const AVStream* stream, int32_t width, int32_t height,
                            std::string& note);

// The filters: into linear light (100 cd/m2 = 1.0) in the source's colours, to BT.709
// primaries, the highlights compressed into SDR's range, and back to BT.709 8-bit 4:2:0.
std::vector<FilterStep> ToneMappingSteps(const ToneMapping& mapping);

}  // namespace qm
