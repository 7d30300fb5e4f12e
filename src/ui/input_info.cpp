#include "ui/input_info.h"

#include <QObject>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/job_derivation.h"
#include "source/ffmpeg_media_source.h"

namespace qm {
namespace {

constexpr int64_t kHnsPerSecond = 10000000;

QString DurationText(int64_t durationHns) {
  const int64_t seconds = (durationHns + kHnsPerSecond / 2) / kHnsPerSecond;
  if (seconds >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

}  // namespace

InputInfo ProbeInput(const std::string& path) {
  InputInfo info;
  // The probe runs on the window's thread when a tooltip is about to show: opening a named
  // pipe or a device would wait for a writer, and the window with it.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    info.problem = "not a regular file";
    return info;
  }
  std::unique_ptr<MediaSource> source = makeFfmpegMediaSource();
  if (source == nullptr || !source->Open(path.c_str())) {
    info.problem = source != nullptr ? source->lastError() : "no reader";
    if (source != nullptr) source->Close();
    return info;
  }
  info.readable = true;
  info.durationHns = std::max<int64_t>(0, source->durationHns());
  if (source->hasVideo()) {
    info.width = source->videoType().width;
    info.height = std::abs(source->videoType().height);
    const int64_t perFrame = source->videoType().avgTimePerFrameHns;
    if (perFrame > 0) info.framesPerSecond = static_cast<double>(kHnsPerSecond) / perFrame;
  }
  source->Stop();
  source->Close();
  return info;
}

int64_t EstimatedMovieBytes(const ConversionSettings& settings, int64_t durationHns) {
  if (durationHns <= 0) return 0;
  const DerivedJob job = DeriveJobParams(settings);
  const int64_t audioKbps = job.audio.bitrateKbps > 0 ? job.audio.bitrateKbps : 128;
  const int64_t kbps = std::max<int64_t>(0, job.video.bitrateKbps) + audioKbps;
  // kbit/s * seconds / 8 = kilobytes; computed in 64 bits from hundred-nanosecond ticks,
  // whole seconds apart so that a file lying about a duration of years cannot overflow.
  const int64_t bytesPerSecond = kbps * 1000 / 8;
  return bytesPerSecond * (durationHns / kHnsPerSecond) +
         bytesPerSecond * (durationHns % kHnsPerSecond) / kHnsPerSecond;
}

QString InputToolTip(const std::string& path, const InputInfo& info,
                     const ConversionSettings& settings) {
  QStringList lines{QString::fromStdString(path)};
  if (!info.readable) {
    if (!info.problem.empty()) lines << QString::fromStdString(info.problem);
    return lines.join(u'\n');
  }
  if (info.durationHns > 0) {
    lines << QObject::tr("Duration: %1").arg(DurationText(info.durationHns));
  }
  if (info.width > 0 && info.height > 0) {
    QString picture = QObject::tr("Picture: %1 \u00d7 %2").arg(info.width).arg(info.height);
    if (info.framesPerSecond > 0) {
      picture += QObject::tr(", %1 frames/s").arg(info.framesPerSecond, 0, 'f', 2);
    }
    lines << picture;
  }
  const int64_t bytes = EstimatedMovieBytes(settings, info.durationHns);
  if (bytes > 0) {
    lines << QObject::tr("Estimated movie size: %1 MB")
                 .arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
  }
  return lines.join(u'\n');
}

}  // namespace qm
