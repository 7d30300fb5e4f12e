/*
 * Shows conversion progress for the command line. show() builds a bar line from each RunProgress
 * and skips reports whose percent and pass are unchanged. On a terminal it redraws one line in
 * place with a carriage return and an erase-to-end-of-line escape; otherwise it prints a new line
 * only when the pass or the tens digit of the percent changes. print() takes the same mutex,
 * erases a drawn bar before writing, and on a terminal makes the next report redraw it.
 */
#include "app/cli_progress.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::string Clock(double seconds) {
  // Rounded to whole seconds, with hours shown only from 3600 on: 3725 s gives "1:02:05" and 125 s
  // gives "2:05".
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string CliProgress::formatBar(const ProgressReport& r, int barWidth) {
  // Integer arithmetic on the clamped percent: 45% of a 30-wide bar fills 45*30/100 = 13 cells.
  const int filled = std::clamp(r.percent, 0, 100) * barWidth / 100;
  std::string bar;
  bar.reserve(barWidth + 64);
  bar.push_back('[');
  bar.append(filled, '#');
  bar.append(barWidth - filled, '-');
  bar.push_back(']');
  char text[160];
  std::snprintf(text, sizeof text, " %3d%%  pass %d/%d", r.percent, r.pass, r.passes);
  bar += text;
  if (r.framesPerSecond > 0) {
    std::snprintf(text, sizeof text, "  %.0f fps", r.framesPerSecond);
    bar += text;
  }
  // A negative time left means none is known, and nothing is printed for it.
  if (r.timeLeftHns >= 0) {
    bar.append("  ");
    bar.append(Clock(static_cast<double>(r.timeLeftHns) / 1e7));
    bar.append(" left");
  }
  return bar;
}

void CliProgress::show(const RunProgress& progress) {
  std::lock_guard lock(mutex_);
  if (progress.filesRunning == 0) {
    // Between files: the next one's bar starts afresh.
    lastPercent_ = -1;
    lastPass_ = 0;
    return;
  }
  const ProgressReport& r = progress.running;
  // An unchanged report draws nothing, which keeps repeated reports from flooding the output.
  if (r.percent == lastPercent_ && r.pass == lastPass_) return;
  std::string line = formatBar(r, terminal_ ? 30 : 20);
  if (progress.filesRunning > 1) line += "  (" + std::to_string(progress.filesRunning) + " files)";
  if (terminal_) {
    std::fprintf(out_, "\r%s\033[K", line.c_str());
    barShown_ = true;
  } else if (r.pass != lastPass_ || r.percent / 10 != lastPercent_ / 10) {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
  lastPercent_ = r.percent;
  lastPass_ = r.pass;
}

void CliProgress::clearBar() {
  // Only erases when a bar was drawn, so plain output is never sent escape codes.
  if (barShown_) std::fprintf(out_, "\r\033[K");
  barShown_ = false;
}

void CliProgress::print(const std::string& lines) {
  std::lock_guard lock(mutex_);
  clearBar();
  std::fputs(lines.c_str(), out_);
  std::fflush(out_);
  // The bar is drawn again by the next report, even one that did not move.
  if (terminal_) lastPercent_ = -1;
}

}  // namespace qm
