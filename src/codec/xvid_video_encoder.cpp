/*
 * Encodes pictures to MPEG-4 through the XviD library. `open` runs `start`, which checks the
 * picture size, frame rate and pass, then picks one rate-control plug-in (single pass, first pass
 * writing statistics, or second pass reading them) and creates the library handle. `encode` hands
 * each picture over with its quality level's search and VOP flags and returns the library's
 * bitstream as a sample. The first non-empty sample also yields the decoder configuration. The
 * plug-in settings and the statistics file name are members because pointers to them are handed to
 * the library.
 */
#include "codec/xvid_video_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/output_limits.h"
#include "mp4/video_level.h"
#include "picture/xvid_global.h"

namespace qm {

// One entry per quality level, indexed by the clamped `quality_`. Levels 4 and 5 share their
// search flags and differ only in `kVopPresets`.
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

// Levels 0 and 1 share their VOP flags, as do 3 and 4; those pairs differ in `kMotionPresets`
// instead.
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

int XvidColourSpaceOf(PixelFormat format) {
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
  // Reached only for a value outside the enumeration, since each listed format returns inside the
  // switch.
  return XVID_CSP_BGRA;
}

// Index of `pattern` within [from, end) of `data`, or -1.
int64_t FindPattern(const uint8_t* data, int64_t from, int64_t end, const uint8_t (&pattern)[4]) {
  // `i + 4 <= end` keeps every 4-byte compare inside the window, so a window shorter than four
  // bytes gives -1.
  for (int64_t i = from; i + 4 <= end; ++i) {
    if (std::memcmp(data + i, pattern, 4) == 0) return i;
  }
  return -1;
}

constexpr int kMaxDimension = kMaxEncodedSide;

}  // namespace

void XvidVideoEncoder::HandleCloser::operator()(void* handle) const {
  xvid_encore(handle, XVID_ENC_DESTROY, nullptr, nullptr);
}

XvidVideoEncoder::~XvidVideoEncoder() = default;

std::unique_ptr<XvidVideoEncoder> XvidVideoEncoder::open(const VideoEncoderParams& params,
                                                         std::string& error) {
  auto encoder = std::make_unique<XvidVideoEncoder>(OpenKey{});
  if (!encoder->start(params, error)) return nullptr;
  return encoder;
}

bool XvidVideoEncoder::start(const VideoEncoderParams& params, std::string& error) {
  EnsureXvidInitialised();
  // Sides must be even and at most `kMaxEncodedSide`: for example, 481 x 272 is refused here.
  if (params.width <= 0 || params.height <= 0 || params.width > kMaxDimension ||
      params.height > kMaxDimension || (params.width & 1) || (params.height & 1)) {
    error = "MPEG-4 encoder: unsupported picture size " + std::to_string(params.width) + "x" +
            std::to_string(params.height);
    return false;
  }
  if (!params.frameRate.valid()) {
    error = "MPEG-4 encoder: no frame rate";
    return false;
  }
  // A single pass needs no statistics file; each of the two passes names one.
  if (params.pass != EncoderPass::Single && params.statsFile.empty()) {
    error = "MPEG-4 encoder: two passes need a statistics file";
    return false;
  }
  // Only the file's presence is checked: it is opened and closed, and its content is left to the
  // plug-in.
  if (params.pass == EncoderPass::Second) {
    // The library's second-pass plug-in would otherwise carry on without its statistics.
    std::FILE* stats = std::fopen(params.statsFile.c_str(), "rb");
    if (stats == nullptr) {
      error = "MPEG-4 encoder: cannot read the first pass's statistics " + params.statsFile;
      return false;
    }
    std::fclose(stats);
  }

  // Out-of-range levels take the nearest one: 9 becomes 6 and -1 becomes 0.
  quality_ = std::clamp(static_cast<int>(params.quality), 0, kMpeg4QualityLevels - 1);
  width_ = params.width;
  height_ = params.height;
  pixelFormat_ = params.pixelFormat;
  statsFile_ = params.statsFile;
  // Ten seconds of frames, truncated: at 30000/1001 this is 300000 / 1001 = 299.
  maxKeyInterval_ = static_cast<int>(int64_t{params.frameRate.num} * 10 / params.frameRate.den);

  xvid_enc_plugin_t plugin{};
  switch (params.pass) {
    case EncoderPass::Single:
      single_ = {};
      single_.version = XVID_VERSION;
      // The plug-in takes bits per second, so 768 kbit/s becomes 768000. The first pass sets no
      // rate.
      single_.bitrate = params.bitrateKbps * 1000;
      plugin = {xvid_plugin_single, &single_};
      break;
    case EncoderPass::First:
      pass1_ = {};
      pass1_.version = XVID_VERSION;
      pass1_.filename = statsFile_.data();
      plugin = {xvid_plugin_2pass1, &pass1_};
      break;
    case EncoderPass::Second:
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
  create.profile = VideoLevelFor(VideoCodec::Mpeg4, params.width, params.height);
  create.width = width_;
  create.height = height_;
  create.num_zones = 0;
  create.zones = nullptr;
  create.num_plugins = 1;
  create.plugins = &plugin;
  create.num_threads = 0;
  // No B-frames, which lets `encode` give each sample the same decode and presentation frame.
  create.max_bframes = 0;
  create.global = 0;
  // One frame lasts `fincr / fbase` seconds: 30000/1001 gives fbase 30000 and fincr 1001.
  create.fincr = params.frameRate.den;
  create.fbase = params.frameRate.num;
  create.max_key_interval = maxKeyInterval_;
  create.frame_drop_ratio = 0;
  create.bquant_ratio = 150;
  create.bquant_offset = 100;
  // min_quant / max_quant stay 0: the library's defaults.

  const int result = xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
  if (result < 0 || create.handle == nullptr) {
    error = "MPEG-4 encoder: the XviD library refused to create the encoder (" +
            std::to_string(result) + ")";
    return false;
  }
  handle_.reset(create.handle);
  // Four bytes per pixel bound one encoded picture; `encode` tells the library this length as the
  // bitstream's room.
  sampleCapacity_ = static_cast<size_t>(4 * int64_t{width_} * height_);
  sample_ = std::make_unique_for_overwrite<uint8_t[]>(sampleCapacity_);
  return true;
}

bool XvidVideoEncoder::encode(std::span<const uint8_t> picture, EncodedFrame& frame) {
  frame = {};
  // The library reads a whole picture whatever it is told, so a short one is refused here.
  const int64_t bytes = static_cast<int64_t>(picture.size());
  // A refused picture returns false with `frame` left empty, and `framesOut_` does not advance.
  if (bytes < FrameSizeOf(pixelFormat_, width_, height_)) return false;

  xvid_enc_frame_t input{};
  input.version = XVID_VERSION;
  input.vol_flags = 0;
  input.quant_intra_matrix = nullptr;
  input.quant_inter_matrix = nullptr;
  input.par = 0;
  input.par_width = 0;
  input.par_height = 0;
  input.fincr = 0;
  input.vop_flags = kVopPresets[quality_];
  input.motion = kMotionPresets[quality_];
  input.input.csp = XvidColourSpaceOf(pixelFormat_);
  input.input.plane[0] = const_cast<uint8_t*>(picture.data());
  // For packed formats the row length comes from the buffer: RGB24 at 480 x 272 in 391680 bytes
  // gives 1440 bytes a row.
  input.input.stride[0] =
      pixelFormat_ == PixelFormat::YV12 ? width_ : static_cast<int>(bytes / height_);
  input.type = XVID_TYPE_AUTO;
  input.quant = 0;  // the rate-control plug-in picks every frame's quantiser
  input.bframe_threshold = 0;
  input.bitstream = sample_.get();
  input.length = static_cast<int>(sampleCapacity_);

  const int written = xvid_encore(handle_.get(), XVID_ENC_ENCODE, &input, nullptr);
  if (written < 0) return false;
  // The byte count is capped at the buffer's capacity, so the span never reaches past it.
  const std::span<const uint8_t> sample(sample_.get(),
                                        std::min(static_cast<size_t>(written), sampleCapacity_));
  frame = {};
  frame.bytes = sample;
  frame.keyFrame = (input.out_flags & XVID_KEYFRAME) != 0;
  // Without B-frames every picture is shown in the order it is decoded.
  frame.decodeFrame = frame.presentationFrame = framesOut_++;
  // Tried once, on the first non-empty sample. Because `configCaptured_` is set before the search,
  // a first sample without a VOL header leaves the configuration empty for good.
  if (!configCaptured_ && !sample.empty()) captureDecoderConfig(sample);
  return true;
}

// The first frame carries the stream headers: the video-object-layer header, up to the
// first video-object-plane, is what a player needs before the first sample.
void XvidVideoEncoder::captureDecoderConfig(std::span<const uint8_t> sample) {
  static constexpr uint8_t kVolStart[4] = {0x00, 0x00, 0x01, 0x20};
  static constexpr uint8_t kVopStart[4] = {0x00, 0x00, 0x01, 0xB6};
  configCaptured_ = true;
  const int64_t size = static_cast<int64_t>(sample.size());
  const int64_t vol = FindPattern(sample.data(), 0, size, kVolStart);
  if (vol < 0) return;
  // The VOP search starts at the VOL, so the configuration is the bytes from the VOL start code up
  // to, not including, the first VOP start code.
  const int64_t vop = FindPattern(sample.data(), vol, size, kVopStart);
  if (vop < 0) return;
  decoderConfig_.assign(sample.data() + vol, sample.data() + vop);
}

}  // namespace qm
