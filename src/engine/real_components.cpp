/*
 * Supplies the implementations the engine really uses behind ComponentFactory: an FFmpeg media
 * source, a scaling frame converter, an XviD or x264 video encoder chosen by codec, a FAAC audio
 * encoder, a libswresample resampler, an MP4 file writer and a JPEG thumbnail writer.
 * RealComponentFactory hands out a single shared instance, and the class has no state of its own.
 */
#include "codec/faac_audio_encoder.h"
#include "codec/x264_video_encoder.h"
#include "codec/xvid_video_encoder.h"
#include "decode/ffmpeg_media_source.h"
#include "engine/component_factory.h"
#include "engine/swr_audio_resampler.h"
#include "mp4/jpeg_thumbnail_writer.h"
#include "mp4/mp4_file_writer.h"
#include "picture/scaling_frame_converter.h"

namespace qm {

namespace {

class RealComponents final : public ComponentFactory {
 public:
  std::unique_ptr<MediaSource> createMediaSource() override { return MakeFfmpegMediaSource(); }
  std::unique_ptr<FrameConverter> createFrameConverter() override {
    return std::make_unique<ScalingFrameConverter>();
  }
  std::unique_ptr<VideoEncoder> createVideoEncoder(VideoCodec codec,
                                                   const VideoEncoderParams& params,
                                                   std::string& error) override {
    // Any codec other than Mpeg4 gets the x264 encoder.
    if (codec == VideoCodec::Mpeg4) return XvidVideoEncoder::open(params, error);
    return X264VideoEncoder::open(params, error);
  }
  std::unique_ptr<AudioEncoder> createAudioEncoder(const AudioEncoderParams& params,
                                                   std::string& error) override {
    return FaacAudioEncoder::open(params, error);
  }
  std::unique_ptr<AudioResampler> createAudioResampler() override {
    return std::make_unique<SwrAudioResampler>();
  }
  std::unique_ptr<Mp4Writer> createMp4Writer(BrandMode mode, FilePtr file) override {
    return std::make_unique<Mp4FileWriter>(mode, std::move(file));
  }
  std::unique_ptr<ThumbnailWriter> createThumbnailWriter() override {
    // The thumbnail writer gets a function rather than a converter, so it can make a fresh
    // ScalingFrameConverter whenever it needs one.
    return std::make_unique<JpegThumbnailWriter>(
        [] { return std::make_unique<ScalingFrameConverter>(); });
  }
};

}  // namespace

ComponentFactory& RealComponentFactory() {
  // The function-local static is built on the first call, once even when first calls run
  // concurrently, and lives until the program exits.
  static RealComponents components;
  return components;
}

}  // namespace qm
