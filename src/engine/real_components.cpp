// Placeholder for the factory of the real components: until they are wired in, every
// component is missing and a job fails with a reason instead of converting.
#include "engine/component_factory.h"

namespace qm {

namespace {

class MissingComponents final : public ComponentFactory {
 public:
  std::unique_ptr<MediaSource> createMediaSource() override { return nullptr; }
  std::unique_ptr<FrameConverter> createFrameConverter() override { return nullptr; }
  std::unique_ptr<EncoderAdapter> createVideoEncoder(VideoFormat) override { return nullptr; }
  std::unique_ptr<EncoderAdapter> createAudioEncoder() override { return nullptr; }
  std::unique_ptr<AudioResampler> createAudioResampler() override { return nullptr; }
  std::unique_ptr<Mp4Writer> createMp4Writer() override { return nullptr; }
  std::unique_ptr<ThumbnailWriter> createThumbnailWriter() override { return nullptr; }
};

}  // namespace

ComponentFactory& realComponents() {
  static MissingComponents components;
  return components;
}

}  // namespace qm
