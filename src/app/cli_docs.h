// The manual pages and shell completion scripts, written from the option table at build
// time (see make_cli_docs.cpp), so they list exactly what quillmarsh-cli accepts.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Where a page stands: the program's version and the date of its release.
struct ManualRelease {
  std::string_view version;  // "0.1.0"
  std::string_view date;     // "2026-12-13"
};

std::string CliManualPage(const ManualRelease& release);     // quillmarsh-cli(1), roff
std::string WindowManualPage(const ManualRelease& release);  // quillmarsh(1), roff
std::string CliBashCompletion();
std::string CliZshCompletion();

// Text made safe for roff: backslashes and hyphens escaped, no control line by accident.
std::string RoffEscape(std::string_view text);

// The file name endings the completion offers as inputs; what the window's add dialog
// lists and FFmpeg reads.
inline constexpr std::string_view kVideoExtensions =
    "avi asf mpg mpeg wmv m1v m2v mp4 m4v mov qt rm rmvb ts m2ts mts vob dat mkv webm flv ogv "
    "3gp 3g2 divx xvid dvr-ms";

}  // namespace qm
