// TEMPORARY - DELETE AT MERGE. Stand-ins for the engine entry points the window calls,
// so that the window program links before the conversion engine lands in this branch.
// Every start fails with a plain reason.
#include "engine/conversion_job.h"
#include "engine/job_derivation.h"
#include "settings/conversion_settings.h"

namespace qm {

std::unique_ptr<ConversionJob> StartJob(const ConversionSettings&, const std::string&,
                                        const std::string&, ProgressSink&, std::string& reason,
                                        ComponentFactory&) {
  reason = "the conversion engine is not part of this build";
  return nullptr;
}

void StopWorker(ConversionJob& job) {
  if (job.thread.joinable()) job.thread.join();
  job.source.reset();
}

ComponentFactory& realComponents() {
  struct NoComponents : ComponentFactory {
    std::unique_ptr<MediaSource> createMediaSource() override { return nullptr; }
    std::unique_ptr<FrameConverter> createFrameConverter() override { return nullptr; }
    std::unique_ptr<EncoderAdapter> createVideoEncoder(VideoFormat) override { return nullptr; }
    std::unique_ptr<EncoderAdapter> createAudioEncoder() override { return nullptr; }
    std::unique_ptr<AudioResampler> createAudioResampler() override { return nullptr; }
    std::unique_ptr<Mp4Writer> createMp4Writer() override { return nullptr; }
    std::unique_ptr<ThumbnailWriter> createThumbnailWriter() override { return nullptr; }
  };
  static NoComponents none;
  return none;
}

std::string OutputPathFor(const ConversionSettings& settings, const std::string& outputName) {
  return settings.outputFolder + (settings.format == 0 ? kH264Subfolder : kMpeg4Subfolder) +
         outputName;
}

}  // namespace qm
