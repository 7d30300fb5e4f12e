#include "app/cli_progress.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::string Clock(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string CliProgress::FormatBar(const ProgressReport& r, int barWidth) {
  const int filled = std::clamp(r.percent, 0, 100) * barWidth / 100;
  std::string bar;
  bar.reserve(barWidth + 64);
  bar.push_back('[');
  bar.append(filled, '#');
  bar.append(barWidth - filled, '-');
  bar.push_back(']');
  char text[160];
  std::snprintf(text, sizeof text, " %3d%%  pass %d/%d", r.percent, r.pass, r.passCount);
  bar += text;
  if (r.framesPerSecond > 0) {
    std::snprintf(text, sizeof text, "  %.0f fps", r.framesPerSecond);
    bar += text;
  }
  if (r.secondsLeft >= 0) {
    bar.append("  ");
    bar.append(Clock(r.secondsLeft));
    bar.append(" left");
  }
  return bar;
}

void CliProgress::show(const ProgressReport& r) {
  std::lock_guard lock(mutex_);
  if (r.percent == lastPercent_ && r.pass == lastPass_) return;
  if (terminal_) {
    std::fprintf(out_, "\r%s\033[K", FormatBar(r, 30).c_str());
    barShown_ = true;
  } else if (r.pass != lastPass_ || r.percent / 10 != lastPercent_ / 10) {
    std::fprintf(out_, "%s\n", FormatBar(r, 20).c_str());
  }
  std::fflush(out_);
  lastPercent_ = r.percent;
  lastPass_ = r.pass;
}

void CliProgress::finish() {
  std::lock_guard lock(mutex_);
  if (barShown_) std::fprintf(out_, "\r\033[K");
  barShown_ = false;
  lastPercent_ = -1;
  lastPass_ = 0;
  std::fflush(out_);
}

}  // namespace qm
