/*
 * Wraps the XviD encoder behind EncoderAdapter. Prepare calls EnsureXvidInitialised. Open checks
 * the picture size, frame rate and pass, attaches one rate-control plug-in (single pass, first
 * pass or second pass) and creates the encoder handle. Encode then turns one whole picture per
 * call into bitstream bytes, and the first call that writes bytes is also searched for the stream
 * headers that GetDecoderConfig hands out. Close, which Open and the destructor both call,
 * destroys the handle and forgets the headers.
 */
#include "engine/mpeg4_video_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/output_limits.h"
#include "mp4/video_level.h"
#include "source/xvid_global.h"

namespace qm {

// Motion-search flags per quality level; each level adds searches to the one before, except levels
// 4 and 5, which share the same motion flags and differ only in kVopPresets.
const int kMotionPresets[kMpeg4QualityLevels] = {
    0,
    XVID_ME_ADVANCEDDIAMOND16,
    XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16,
    XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
        XVID_ME_HALFPELREFINE8,
    XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
        XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP,
    XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
        XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP,
    XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
        XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP | XVID_ME_EXTSEARCH16 |
        XVID_ME_EXTSEARCH8,
};

// Frame-coding tools per quality level; levels 0 and 1 both use none, so they differ only in their
// motion search.
const int kVopPresets[kMpeg4QualityLevels] = {
    0,
    0,
    XVID_VOP_HALFPEL,
    XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
    XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
    XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT,
    XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT | XVID_VOP_HQACPRED,
};

namespace {

// Maps the picture layout to XviD's colour space, with both RGB formats going to XviD's
// BGR-ordered spaces; a value outside the four cases falls back to BGRA.
int xvidColourSpaceOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::YV12:
      return XVID_CSP_YV12;
    case PixelFormat::YUY2:
      return XVID_CSP_YUY2;
    case PixelFormat::RGB32:
      return XVID_CSP_BGRA;
    case PixelFormat::RGB24:
      return XVID_CSP_BGR;
  }
  return XVID_CSP_BGRA;
}

// Index of `pattern` within [from, end) of `data`, or -1.
int64_t findPattern(const uint8_t* data, int64_t from, int64_t end, const uint8_t (&pattern)[4]) {
  // The bound i + 4 <= end keeps memcmp inside the range, and a range shorter than 4 bytes gives
  // -1.
  for (int64_t i = from; i + 4 <= end; ++i) {
    if (std::memcmp(data + i, pattern, 4) == 0) return i;
  }
  return -1;
}

constexpr int kMaxDimension = kMaxEncodedSide;

}  // namespace

void Mpeg4VideoEncoder::HandleCloser::operator()(void* handle) const {
  // unique_ptr calls its deleter only for a non-null pointer, so XVID_ENC_DESTROY is only ever
  // sent with a created handle.
  xvid_encore(handle, XVID_ENC_DESTROY, nullptr, nullptr);
}

int Mpeg4VideoEncoder::Prepare() {
  EnsureXvidInitialised();
  return 0;
}

int Mpeg4VideoEncoder::Open(const VideoJobParams& params) {
  // Closing first lets Open be called again on the same object: the previous handle and captured
  // headers are gone before anything is checked, and a refused Open leaves the encoder closed.
  Close();
  error_.clear();
  // Both sides must be positive, even and no larger than kMaxEncodedSide; 480x272 passes, while
  // 481x272 fails on its odd width.
  if (params.width <= 0 || params.height <= 0 || params.width > kMaxDimension ||
      params.height > kMaxDimension || (params.width & 1) || (params.height & 1)) {
    error_ = "MPEG-4 encoder: unsupported picture size " + std::to_string(params.width) + "x" +
             std::to_string(params.height);
    return -1;
  }
  if (params.fpsNum <= 0 || params.fpsDen <= 0) {
    error_ = "MPEG-4 encoder: no frame rate";
    return -1;
  }
  if (params.pass < 0 || params.pass > 2) {
    error_ = "MPEG-4 encoder: unknown pass " + std::to_string(params.pass);
    return -1;
  }
  if (params.pass != 0 && params.statsFile.empty()) {
    error_ = "MPEG-4 encoder: two passes need a statistics file";
    return -1;
  }
  if (params.pass == 2) {
    // The library's second-pass plug-in would otherwise carry on without its statistics.
    std::FILE* stats = std::fopen(params.statsFile.c_str(), "rb");
    if (stats == nullptr) {
      error_ = "MPEG-4 encoder: cannot read the first pass's statistics " + params.statsFile;
      return -1;
    }
    // The file is only probed for reading and then closed; the plug-in is given just its name.
    std::fclose(stats);
  }

  quantizer_ = 0;
  // An out-of-range quality is clamped rather than refused (-3 becomes 0, 9 becomes 6), so it is
  // always a valid index into both preset tables.
  quality_ = std::clamp<int32_t>(params.quality, 0, kMpeg4QualityLevels - 1);
  width_ = params.width;
  height_ = params.height;
  pixelFormat_ = params.pixelFormat;
  statsFile_ = params.statsFile;
  // Ten seconds of frames, truncated: 30000/1001 fps gives 300000 / 1001 = 299. The 64-bit product
  // keeps a large fpsNum from overflowing.
  maxKeyInterval_ = static_cast<int>(int64_t{params.fpsNum} * 10 / params.fpsDen);

  xvid_enc_plugin_t plugin{};
  switch (params.pass) {
    case 0:
      single_ = {};
      single_.version = XVID_VERSION;
      // The job's kilobits per second become the plug-in's bits per second.
      single_.bitrate = params.bitrateKbps * 1000;
      plugin = {xvid_plugin_single, &single_};
      break;
    case 1:
      pass1_ = {};
      pass1_.version = XVID_VERSION;
      // Points at the member copy made above rather than at params.statsFile.
      pass1_.filename = statsFile_.data();
      plugin = {xvid_plugin_2pass1, &pass1_};
      break;
    default:
      pass2_ = {};
      pass2_.version = XVID_VERSION;
      pass2_.bitrate = params.bitrateKbps * 1000;
      pass2_.filename = statsFile_.data();
      plugin = {xvid_plugin_2pass2, &pass2_};
      break;
  }

  xvid_enc_create_t create{};
  create.version = XVID_VERSION;
  // Simple Profile; level 3 (XVID_PROFILE_S_L3) up to the first firmware's size, 4a above.
  create.profile = VideoLevelFor(kVideoFormatMpeg4, params.width, params.height);
  create.width = width_;
  create.height = height_;
  create.num_zones = 0;
  create.zones = nullptr;
  create.num_plugins = 1;
  create.plugins = &plugin;
  create.num_threads = 0;
  create.max_bframes = 0;
  create.global = 0;
  // XviD takes the rate as fincr/fbase seconds per frame, so the job's fpsNum/fpsDen goes in
  // inverted.
  create.fincr = params.fpsDen;
  create.fbase = params.fpsNum;
  create.max_key_interval = maxKeyInterval_;
  create.frame_drop_ratio = 0;
  create.bquant_ratio = 150;
  create.bquant_offset = 100;
  // min_quant / max_quant stay 0: the library's defaults.

  const int result = xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
  // A non-negative result that still leaves no handle is treated as a failure too.
  if (result < 0 || create.handle == nullptr) {
    error_ = "MPEG-4 encoder: the XviD library refused to create the encoder (" +
             std::to_string(result) + ")";
    return -1;
  }
  // From here on, HandleCloser destroys the encoder when handle_ is reset or the object is
  // destroyed.
  handle_.reset(create.handle);
  return 0;
}

int Mpeg4VideoEncoder::Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity,
                              bool& keyFrame) {
  // Cleared first, so a refused or failed call never reports a key frame.
  keyFrame = false;
  if (!handle_) {
    error_ = "MPEG-4 encoder: not open";
    return -1;
  }
  // The library reads a whole picture whatever it is told, so a short one is refused here.
  if (in == nullptr || inBytes < frameSizeOf(pixelFormat_, width_, height_) || out == nullptr ||
      capacity <= 0) {
    error_ = "MPEG-4 encoder: picture or output buffer too small";
    return -1;
  }

  xvid_enc_frame_t frame{};
  frame.version = XVID_VERSION;
  frame.vol_flags = 0;
  frame.quant_intra_matrix = nullptr;
  frame.quant_inter_matrix = nullptr;
  frame.par = 0;
  frame.par_width = 0;
  frame.par_height = 0;
  frame.fincr = 0;
  frame.vop_flags = kVopPresets[quality_];
  frame.motion = kMotionPresets[quality_];
  frame.input.csp = xvidColourSpaceOf(pixelFormat_);
  frame.input.plane[0] = const_cast<uint8_t*>(in);
  // YV12's first plane has one byte per pixel, so its stride is the width; a packed format takes
  // its row size from inBytes / height, e.g. 480x272 RGB32 in 522240 bytes gives 1920.
  frame.input.stride[0] = pixelFormat_ == PixelFormat::YV12 ? width_ : inBytes / height_;
  frame.type = XVID_TYPE_AUTO;
  frame.quant = quantizer_;
  frame.bframe_threshold = 0;
  frame.bitstream = out;
  frame.length = capacity;

  // A zero result is passed back unchanged and leaves the headers uncaptured until a later call
  // writes bytes.
  const int written = xvid_encore(handle_.get(), XVID_ENC_ENCODE, &frame, nullptr);
  if (written < 0) {
    error_ = "MPEG-4 encoder: the XviD library failed to encode a frame (" +
             std::to_string(written) + ")";
    return written;
  }
  keyFrame = (frame.out_flags & XVID_KEYFRAME) != 0;
  if (!configCaptured_ && written > 0) {
    // The min keeps the header search inside the caller's buffer even if the reported count
    // exceeded its capacity.
    captureDecoderConfig(out, std::min(written, capacity));
  }
  return written;
}

// The first frame carries the stream headers: the video-object-layer header, up to the
// first video-object-plane, is what a player needs before the first sample.
void Mpeg4VideoEncoder::captureDecoderConfig(const uint8_t* frame, int frameBytes) {
  static constexpr uint8_t kVolStart[4] = {0x00, 0x00, 0x01, 0x20};
  static constexpr uint8_t kVopStart[4] = {0x00, 0x00, 0x01, 0xB6};
  // Set before searching, so only one frame is ever searched: if that frame lacks either start
  // code, the config stays empty until Close.
  configCaptured_ = true;
  decoderConfig_.clear();
  const int64_t vol = findPattern(frame, 0, frameBytes, kVolStart);
  if (vol < 0) return;
  // The plane start code is searched from the layer start onward, and the copy is the half-open
  // range [vol, vop); a layer start at 0 and a plane start at 18 keep 18 bytes.
  const int64_t vop = findPattern(frame, vol, frameBytes, kVopStart);
  if (vop < 0) return;
  decoderConfig_.assign(frame + vol, frame + vop);
}

int Mpeg4VideoEncoder::GetDecoderConfig(const uint8_t*& bytes) {
  // Empty headers give a null pointer and size 0; the pointer stays valid until the next Close or
  // Open.
  bytes = decoderConfig_.empty() ? nullptr : decoderConfig_.data();
  return static_cast<int>(decoderConfig_.size());
}

void Mpeg4VideoEncoder::Close() {
  handle_.reset();
  decoderConfig_.clear();
  // Asks for the buffer itself to be released, not just emptied.
  decoderConfig_.shrink_to_fit();
  configCaptured_ = false;
}

}  // namespace qm
