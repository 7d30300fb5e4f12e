/*
 * Builds a queued file's tooltip from its probed facts: the path, duration, picture size and frame
 * rate, and a size estimate from the current settings' bitrates.
 */
#include "ui/input_info.h"

#include <QObject>
#include <algorithm>

namespace qm {
namespace {

constexpr int64_t kHnsPerSecond = 10000000;

QString DurationText(int64_t durationHns) {
  // Rounds to the nearest second, so 3725.6 s shows as 1:02:06 and 59.4 s as 0:59.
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

int64_t EstimatedMovieBytes(const ConversionSettings& settings, int64_t durationHns) {
  if (durationHns <= 0) return 0;
  const JobSpec job = MakeJobSpec(settings, {}, {});
  // An audio rate that is not positive counts as 128 kbit/s, and a negative video rate counts as
  // 0. With 1000 + 128 kbit/s, 90 s makes 141000 × 90 = 12,690,000 bytes.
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
  // An unreadable file shows only its path, plus the problem if one was given.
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
  // Shown in MiB (1024 × 1024 bytes) to one decimal, and left out when the duration is unknown or
  // the rates sum to 0.
  if (bytes > 0) {
    lines << QObject::tr("Estimated movie size: %1 MB")
                 .arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
  }
  return lines.join(u'\n');
}

}  // namespace qm
