#include "codec/x264_video_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "codec/output_limits.h"
#include "codec/x264_ladder.h"
#include "mp4/video_level.h"

namespace qm {

namespace {

constexpr int kMaxDimension = kMaxEncodedSide;
constexpr float kSinglePassRateTolerance = 0.2f;
constexpr int kTwoPassLookaheadFrames = 20;

AVPixelFormat PackedFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::YUY2:
      return AV_PIX_FMT_YUYV422;
    case PixelFormat::RGB32:
      return AV_PIX_FMT_BGRA;
    case PixelFormat::RGB24:
      return AV_PIX_FMT_BGR24;
    case PixelFormat::YV12:
      break;
  }
  return AV_PIX_FMT_NONE;
}

void WriteBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// The pictures a first pass's statistics describe, counted as the library counts them: one
// ';'-terminated record each after the options line. -1 if the file cannot be read.
int64_t CountStatsPictures(const std::string& path) {
  std::FILE* stats = std::fopen(path.c_str(), "rb");
  if (stats == nullptr) return -1;
  int64_t records = 0;
  bool pastOptions = false;
  for (int c = std::fgetc(stats); c != EOF; c = std::fgetc(stats)) {
    if (c == '\n') pastOptions = true;
    if (c == ';' && pastOptions) ++records;
  }
  std::fclose(stats);
  return records;
}

}  // namespace

void X264VideoEncoder::SwsFreer::operator()(SwsContext* context) const {
  sws_freeContext(context);
}

X264VideoEncoder::~X264VideoEncoder() = default;

std::unique_ptr<X264VideoEncoder> X264VideoEncoder::open(const VideoEncoderParams& params,
                                                         std::string& error) {
  auto encoder = std::make_unique<X264VideoEncoder>(OpenKey{});
  if (!encoder->start(params, error)) return nullptr;
  return encoder;
}

bool X264VideoEncoder::start(const VideoEncoderParams& params, std::string& error) {
  if (params.width <= 0 || params.height <= 0 || params.width > kMaxDimension ||
      params.height > kMaxDimension || (params.width & 1) || (params.height & 1)) {
    error = "H.264 encoder: unsupported picture size " + std::to_string(params.width) + "x" +
            std::to_string(params.height);
    return false;
  }
  if (!params.frameRate.valid()) {
    error = "H.264 encoder: no frame rate";
    return false;
  }
  if (params.bitrateKbps <= 0) {
    // Average-bitrate control has nothing to aim at without one.
    error = "H.264 encoder: no video bitrate";
    return false;
  }
  if (params.pass != EncoderPass::Single && params.statsFile.empty()) {
    error = "H.264 encoder: two passes need a statistics file";
    return false;
  }
  width_ = params.width;
  height_ = params.height;
  pixelFormat_ = params.pixelFormat;
  statsFile_ = params.statsFile;
  if (!setParameters(params, error)) return false;

  encoder_.reset(x264_encoder_open(&param_));
  if (!encoder_) {
    error = "H.264 encoder: the x264 library refused to open the encoder";
    return false;
  }
  if (!storeHeaders(error)) return false;

  if (x264_picture_alloc(&picture_, X264_CSP_YV12, width_, height_) < 0) {
    error = "H.264 encoder: no memory for the input picture";
    return false;
  }
  pictureOwner_.reset(&picture_);
  if (pixelFormat_ != PixelFormat::YV12) {
    toYuv420_.reset(sws_getContext(width_, height_, PackedFormatOf(pixelFormat_), width_, height_,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!toYuv420_) {
      error = "H.264 encoder: cannot convert the picture format";
      return false;
    }
  }
  sampleCapacity_ = static_cast<size_t>(4 * int64_t{width_} * height_);
  sample_ = std::make_unique_for_overwrite<uint8_t[]>(sampleCapacity_);
  return true;
}

bool X264VideoEncoder::setParameters(const VideoEncoderParams& params, std::string& error) {
  // Every value that shapes the stream is set explicitly: this library's defaults are not
  // the ones the stream was designed with.
  if (x264_param_default_preset(&param_, "medium", nullptr) < 0) {
    error = "H.264 encoder: the x264 library has no default parameters";
    return false;
  }
  param_.i_log_level = X264_LOG_NONE;
  x264_param_t& p = param_;
  const X264Effort& effort = X264EffortFor(static_cast<int32_t>(params.quality));
  const H264Profile profile = EffectiveH264Profile(params.h264Profile, width_, height_);
  const H264StreamLimits limits = H264LimitsFor(width_, height_, profile);
  const bool main = profile == H264Profile::Main;

  p.i_width = width_;
  p.i_height = height_;
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = static_cast<uint32_t>(params.frameRate.num);
  p.i_fps_den = static_cast<uint32_t>(params.frameRate.den);
  p.i_timebase_num = p.i_fps_den;
  p.i_timebase_den = p.i_fps_num;
  p.b_vfr_input = 0;
  p.i_level_idc = limits.level;
  p.i_keyint_max = static_cast<int>(int64_t{params.frameRate.num} * 20 / params.frameRate.den);
  p.i_keyint_min = 25;
  p.i_scenecut_threshold = 40;
  p.b_open_gop = 0;
  p.i_frame_reference = std::min(effort.referenceFrames, limits.maxReferenceFrames);
  // B-frames are never references: the PSP's picture buffer holds the two P-frames.
  p.i_bframe = limits.maxBFrames;
  p.i_bframe_adaptive = effort.bFrameDecision;
  p.i_bframe_pyramid = X264_B_PYRAMID_NONE;
  p.b_deblocking_filter = 1;
  p.i_deblocking_filter_alphac0 = 0;
  p.i_deblocking_filter_beta = 0;
  p.b_cabac = main ? 1 : 0;
  p.i_cqm_preset = X264_CQM_FLAT;
  p.analyse.b_transform_8x8 = 0;
  p.analyse.intra = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8;
  p.analyse.inter = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8 | X264_ANALYSE_BSUB16x16;
  if (effort.subPartitions) p.analyse.inter |= X264_ANALYSE_PSUB16x16;
  if (effort.smallPartitions) p.analyse.inter |= X264_ANALYSE_PSUB16x16 | X264_ANALYSE_PSUB8x8;
  p.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  p.analyse.b_weighted_bipred = 0;
  p.analyse.b_mixed_references = effort.mixedReferences ? 1 : 0;
  p.analyse.i_trellis = effort.trellis;
  p.analyse.i_noise_reduction = 0;
  p.analyse.i_direct_mv_pred = X264_DIRECT_PRED_SPATIAL;
  p.analyse.i_me_method = effort.motionSearch;
  p.analyse.i_me_range = effort.motionRange;
  p.analyse.b_chroma_me = 1;
  p.analyse.i_subpel_refine = effort.subpelRefine;
  p.analyse.b_fast_pskip = 1;
  p.analyse.b_dct_decimate = 1;
  // The psychovisual decisions (active from sub-pixel refinement 6) trade fidelity to the
  // source, measured as PSNR and SSIM, for apparent texture: off where they would act.
  if (effort.subpelRefine >= 6) p.analyse.b_psy = 0;
  p.rc.i_aq_mode = effort.adaptiveQuantizer ? X264_AQ_VARIANCE : X264_AQ_NONE;
  p.rc.i_qp_min = 10;
  p.rc.i_qp_max = 51;
  p.rc.i_qp_step = 4;
  // A single pass follows its target closely (measured over 25-second clips: within 2 %
  // where the library's default tolerance strays 5 % above).
  p.rc.f_rate_tolerance = params.pass == EncoderPass::Single ? kSinglePassRateTolerance : 1.0f;
  p.rc.f_ip_factor = 1.4f;
  p.rc.f_pb_factor = 1.3f;
  p.rc.f_qcompress = 0.6f;
  p.rc.f_qblur = 0.5f;
  p.rc.f_complexity_blur = 20.0f;
  p.i_threads = 1;
  p.i_lookahead_threads = 1;
  p.b_sliced_threads = 0;
  p.i_slice_count = 0;  // one slice per picture: the PSP decodes no more
  p.i_sync_lookahead = 0;
  p.rc.i_lookahead = effort.lookaheadFrames;
  p.rc.b_mb_tree = effort.macroblockTree ? 1 : 0;
  if (params.pass != EncoderPass::Single) {
    // Two passes: the first one's lookahead builds the macroblock tree at every level, and
    // the second reads it instead of looking ahead itself.
    p.rc.b_mb_tree = 1;
    p.rc.i_lookahead = std::max(effort.lookaheadFrames, kTwoPassLookaheadFrames);
  }
  p.b_intra_refresh = 0;
  p.b_repeat_headers = 1;
  p.b_aud = 0;
  p.vui.i_sar_width = 0;
  p.vui.i_sar_height = 0;
  // Length-prefixed units: the MP4 sample form; the headers get start codes below.
  p.b_annexb = 0;

  p.rc.i_rc_method = X264_RC_ABR;
  // The level's ceiling holds for the stream as a whole and, through the buffer, for every
  // stretch of it.
  p.rc.i_bitrate = std::min(params.bitrateKbps, limits.maxBitrateKbps);
  p.rc.i_vbv_max_bitrate = limits.maxBitrateKbps;
  p.rc.i_vbv_buffer_size = limits.bufferKbit;
  // A buffer that starts full would let a short movie run that much over its target at the
  // level's top rate.
  p.rc.f_vbv_buffer_init = 0.5f;
  p.rc.b_stat_write = params.pass == EncoderPass::First ? 1 : 0;
  p.rc.b_stat_read = params.pass == EncoderPass::Second ? 1 : 0;
  if (params.pass == EncoderPass::First) p.rc.psz_stat_out = statsFile_.data();
  if (params.pass == EncoderPass::Second) {
    p.rc.psz_stat_in = statsFile_.data();
    statsPictures_ = CountStatsPictures(statsFile_);
    if (statsPictures_ < 0) {
      error = "H.264 encoder: cannot read the first pass's statistics " + statsFile_;
      return false;
    }
  }
  // The first of two passes only measures: its own effort is the library's quick one, and
  // the frame types, sizes and macroblock tree it records carry over to the second.
  if (params.pass == EncoderPass::First) x264_param_apply_fastfirstpass(&p);

  if (x264_param_apply_profile(&p, main ? "main" : "baseline") < 0) {
    error = "H.264 encoder: the parameters do not fit the profile";
    return false;
  }
  return true;
}

bool X264VideoEncoder::storeHeaders(std::string& error) {
  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  if (x264_encoder_headers(encoder_.get(), &nals, &nalCount) < 0) {
    error = "H.264 encoder: the x264 library gave no stream headers";
    return false;
  }
  for (int kind : {NAL_SPS, NAL_PPS}) {
    for (int i = 0; i < nalCount; ++i) {
      if (nals[i].i_type != kind) continue;
      const int size = nals[i].i_payload;
      if (size < 5) {
        error = "H.264 encoder: the x264 library gave a broken stream header";
        return false;
      }
      const size_t at = header_.size();
      header_.insert(header_.end(), nals[i].p_payload, nals[i].p_payload + size);
      WriteBigEndian32(header_.data() + at, 1);  // start code for the length
    }
  }
  return true;
}

bool X264VideoEncoder::copyPicture(std::span<const uint8_t> picture) {
  const int64_t lumaBytes = int64_t{width_} * height_;
  const int64_t bytes = static_cast<int64_t>(picture.size());
  if (pixelFormat_ == PixelFormat::YV12) {
    if (bytes < lumaBytes * 3 / 2) return false;
    // Rows may be padded in the library's planes.
    const uint8_t* source = picture.data();
    const int widths[3] = {width_, width_ / 2, width_ / 2};
    const int heights[3] = {height_, height_ / 2, height_ / 2};
    for (int plane = 0; plane < 3; ++plane) {
      uint8_t* target = picture_.img.plane[plane];
      for (int row = 0; row < heights[plane]; ++row) {
        std::memcpy(target + int64_t{row} * picture_.img.i_stride[plane], source, widths[plane]);
        source += widths[plane];
      }
    }
    return true;
  }
  if (bytes < FrameSizeOf(pixelFormat_, width_, height_)) return false;
  const uint8_t* sourcePlanes[1] = {picture.data()};
  const int sourceStrides[1] = {static_cast<int>(bytes / height_)};
  // The picture's planes are in YV12 order (V before U); the converter writes Y, U, V.
  uint8_t* targetPlanes[3] = {picture_.img.plane[0], picture_.img.plane[2], picture_.img.plane[1]};
  const int targetStrides[3] = {picture_.img.i_stride[0], picture_.img.i_stride[2],
                                picture_.img.i_stride[1]};
  sws_scale(toYuv420_.get(), sourcePlanes, sourceStrides, 0, height_, targetPlanes, targetStrides);
  return true;
}

bool X264VideoEncoder::encode(std::span<const uint8_t> picture, EncodedFrame& frame) {
  frame = {};
  // A second pass that sees more pictures than the first (a source that decodes differently
  // the second time) ends its pictures where the statistics end: the library would refuse
  // the first picture past them and place every later one a frame early. The movie's
  // picture then ends with the first pass's; its sound goes on.
  if (statsPictures_ >= 0 && nextPts_ >= statsPictures_) return false;
  if (!copyPicture(picture)) return false;
  picture_.i_type = X264_TYPE_AUTO;
  picture_.i_qpplus1 = X264_QP_AUTO;
  picture_.i_pts = nextPts_++;

  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  x264_picture_t encoded;
  if (x264_encoder_encode(encoder_.get(), &nals, &nalCount, &picture_, &encoded) < 0) return false;
  takeSample(nals, nalCount, encoded, frame);
  return true;
}

bool X264VideoEncoder::drain(EncodedFrame& frame) {
  frame = {};
  while (x264_encoder_delayed_frames(encoder_.get()) > 0) {
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t encoded;
    if (x264_encoder_encode(encoder_.get(), &nals, &nalCount, nullptr, &encoded) < 0) return false;
    takeSample(nals, nalCount, encoded, frame);
    if (!frame.bytes.empty()) return true;
  }
  return false;
}

void X264VideoEncoder::takeSample(const x264_nal_t* nals, int nalCount,
                                  const x264_picture_t& encoded, EncodedFrame& frame) {
  size_t written = 0;
  bool keyFrame = false;
  for (int i = 0; i < nalCount; ++i) {
    const x264_nal_t& nal = nals[i];
    // Only slices enter a sample: the library's own SEI, parameter sets repeated before an
    // IDR (they live in the decoder configuration), delimiters and filler never do. (A
    // B-frame's slices are disposable too, being no reference, but they are the picture.)
    if (nal.i_type != NAL_SLICE && nal.i_type != NAL_SLICE_IDR) continue;
    const size_t size = static_cast<size_t>(nal.i_payload);
    if (size > sampleCapacity_ - written) {
      written = 0;
      break;
    }
    // Already a 4-byte big-endian length followed by the unit (b_annexb off).
    std::memcpy(sample_.get() + written, nal.p_payload, size);
    written += size;
    if (nal.i_type == NAL_SLICE_IDR) keyFrame = true;
  }
  if (written == 0) return;
  // Samples come in decoding order, one per frame time; a picture is shown as far after
  // its sample's turn as the library reordered it (B-frames), never before.
  frame.bytes = std::span<const uint8_t>(sample_.get(), written);
  frame.keyFrame = keyFrame;
  frame.decodeFrame = samplesOut_++;
  frame.presentationFrame = frame.decodeFrame + std::max<int64_t>(encoded.i_pts - encoded.i_dts, 0);
}

}  // namespace qm
