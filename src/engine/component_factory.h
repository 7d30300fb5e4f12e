// Where the worker gets its components: the real ones, or fakes in tests.
#pragma once

#include <memory>
#include <string>

#include "codec/audio_encoder.h"
#include "codec/encoder_params.h"
#include "codec/video_encoder.h"
#include "decode/media_source.h"
#include "engine/audio_resampler.h"
#include "mp4/mp4_writer.h"
#include "mp4/thumbnail_writer.h"
#include "picture/frame_converter.h"

namespace qm {

class ComponentFactory {
 public:
  virtual ~ComponentFactory() = default;
  virtual std::unique_ptr<MediaSource> createMediaSource() = 0;
  virtual std::unique_ptr<FrameConverter> createFrameConverter() = 0;
  // Opened encoders, or nullptr with `error` saying why (empty when there is no such encoder).
  virtual std::unique_ptr<VideoEncoder> createVideoEncoder(VideoCodec codec,
                                                           const VideoEncoderParams& params,
                                                           std::string& error) = 0;
  virtual std::unique_ptr<AudioEncoder> createAudioEncoder(const AudioEncoderParams& params,
                                                           std::string& error) = 0;
  virtual std::unique_ptr<AudioResampler> createAudioResampler() = 0;
  // A writer over `file` (open for writing), which it owns from here on.
  virtual std::unique_ptr<Mp4Writer> createMp4Writer(BrandMode mode, FilePtr file) = 0;
  virtual std::unique_ptr<ThumbnailWriter> createThumbnailWriter() = 0;
};

// The factory of the real components (FFmpeg source, XviD/x264/FAAC, the PSP writer).
ComponentFactory& RealComponentFactory();

}  // namespace qm
