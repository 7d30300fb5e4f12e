/*
 * Writes the two roff manual pages, quillmarsh-cli(1) and quillmarsh(1). Each page starts with
 * PageStart's title line and its NAME and SYNOPSIS sections, then appends fixed roff text. The
 * command-line page also gets one .TP entry per row of CliOptionTable, under a .SS heading per
 * group. Text taken from the option table passes through RoffEscape, while the literals here are
 * already written as roff, with \- for printed hyphens. The ENVIRONMENT and FILES sections are
 * shared constants, appended in that order on both pages.
 */
#include <cctype>
#include <string_view>

#include "app/cli_docs.h"
#include "app/cli_options.h"

namespace qm {
namespace {

// The title line and the NAME and SYNOPSIS sections, up to the DESCRIPTION heading.
// program and purpose are roff already; synopsis follows the program's name, when any.
std::string PageStart(const ManualRelease& release, std::string_view program,
                      std::string_view purpose, std::string_view synopsis) {
  std::string title(program);
  // toupper changes only letters, so quillmarsh\-cli becomes QUILLMARSH\-CLI with its escape
  // intact.
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // .TH takes the name, section 1, the release date, the source with its version, and the manual's
  // title, each quoted.
  std::string page = ".TH " + title + " 1 \"" + std::string(release.date) + "\" \"quillmarsh " +
                     std::string(release.version) + "\" \"User Commands\"\n" +
                     ".nh\n";  // no hyphens inside option and program names
  page += ".SH NAME\n" + std::string(program) + " \\- " + std::string(purpose) + "\n";
  page += ".SH SYNOPSIS\n.B " + std::string(program) + "\n";
  if (!synopsis.empty()) page += std::string(synopsis) + "\n";
  return page + ".SH DESCRIPTION\n";
}

// "\fB\-h\fR, \fB\-\-help\fR \fIWxH\fR": the option as --help shows it.
std::string OptionLabel(const CliOption& o) {
  std::string label;
  // Produces, for example, \fB\-h\fR, \fB\-\-help\fR, with the value's name in italics after the
  // option.
  if (!o.alias.empty()) label += "\\fB" + RoffEscape(o.alias) + "\\fR, ";
  label += "\\fB" + RoffEscape(o.name) + "\\fR";
  if (o.takesValue) label += " \\fI" + RoffEscape(CliValueText(o)) + "\\fR";
  return label;
}

// Ends inside ENVIRONMENT, so any text appended right after it adds further entries to that
// section.
constexpr std::string_view kSettingsVariable =
    ".SH ENVIRONMENT\n"
    ".TP\n"
    ".B QUILLMARSH_SETTINGS\n"
    "The settings file to use instead of the usual one.\n";

constexpr std::string_view kSettingsFile =
    ".SH FILES\n"
    ".TP\n"
    ".I ~/.config/quillmarsh/settings.ini\n"
    "The saved settings (under \\fB$XDG_CONFIG_HOME\\fR when that is set), shared by\n"
    ".BR quillmarsh (1)\n"
    "and\n"
    ".BR quillmarsh\\-cli (1).\n"
    "A copy of the program outside /usr whose folder is writable keeps its settings.ini\n"
    "beside itself instead; an installed program never does.\n"
    ".TP\n"
    ".I ~/.config/quillmarsh/presets/\n"
    "The saved presets, one file of settings.ini's form each, named after the preset.\n";

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      // \e prints a backslash, and \- keeps the hyphens of option names as minus signs.
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the first character can start a request, so a leading . or ' gets the zero-width \&
  // before it: .ini becomes \&.ini.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string CliManualPage(const ManualRelease& release) {
  std::string page =
      PageStart(release, "quillmarsh\\-cli", "convert video files into movies for the Sony PSP",
                "[\\fIoptions\\fR] \\fIFILE\\fR...");
  // kCliSummary and kCliOverrideNote are plain text and are escaped; the literals around them are
  // roff already.
  page += RoffEscape(kCliSummary) + '\n';
  page +=
      "Each file becomes an MP4 movie the PSP's video player plays (H.264 or MPEG\\-4 video,\n"
      "AAC sound) with a 160x120 thumbnail beside it, in the output folder's 100ANV01\n"
      "(H.264) or 100MNV01 (MPEG\\-4) subfolder. Files start in the order given, as many\n"
      "at the same time as \\fB\\-\\-jobs\\fR says; each ends \"Completed\", \"Canceled\" or\n"
      "\"Failed\" with the reason.\n"
      "On a terminal a progress bar shows percent, pass, frames per second and time left.\n"
      "Ctrl\\-C, SIGTERM or SIGHUP cancels the running files, which finish their partial\n"
      "movies, and ends the run. Signals that come together (\\fBtimeout\\fR's SIGTERM to\n"
      "the program and to its group, a terminal's Ctrl\\-C to the whole group) are one\n"
      "cancel; a second signal half a second or more after the first ends the program at\n"
      "once.\n"
      ".PP\n";
  page += RoffEscape(kCliOverrideNote) + '\n';
  page += "Values are checked with the settings dialog's rules and messages.\n";
  page += ".SH OPTIONS\n";
  bool first = true;
  CliGroup group{};
  for (const CliOption& o : CliOptionTable()) {
    // A heading is written whenever the group differs from the previous row's, so a group whose
    // rows are not adjacent in the table gets one heading per run. first forces the opening
    // heading, whatever group{} equals.
    if (first || o.group != group) page += ".SS " + std::string(CliGroupName(o.group)) + '\n';
    first = false;
    group = o.group;
    page += ".TP\n" + OptionLabel(o) + '\n' + RoffEscape(o.help) + '\n';
  }
  // These statuses match what main returns: 2 for a refused command line, 1 for any failure, and
  // 128 plus the signal's number when a signal stops the run.
  page +=
      ".TP\n"
      "\\fB\\-\\-\\fR\n"
      "every argument after it is a file, even one that starts with a hyphen\n"
      ".SH EXIT STATUS\n"
      ".TP\n0\nevery file completed\n"
      ".TP\n1\na file failed, \\fB\\-\\-save\\fR could not save the settings,\n"
      "or the copy onto the PSP did not complete\n"
      ".TP\n2\nthe command line was refused (the message says why)\n"
      ".TP\n130\nthe run was canceled with Ctrl\\-C (129 for SIGHUP, 143 for SIGTERM: 128 plus\n"
      "the signal's number)\n";
  page += kSettingsVariable;
  page += kSettingsFile;
  page +=
      ".SH EXAMPLES\n"
      ".EX\n"
      "quillmarsh\\-cli \\-\\-format h264 \\-\\-size 368x208 holiday.avi concert.vob\n"
      "quillmarsh\\-cli \\-\\-copy\\-to\\-psp /media/$USER/PSP clip.mkv\n"
      ".EE\n"
      ".SH SEE ALSO\n"
      ".BR quillmarsh (1)\n";
  return page;
}

std::string WindowManualPage(const ManualRelease& release) {
  std::string page = PageStart(release, "quillmarsh",
                               "convert video files into movies for the Sony PSP, in a window",
                               "[\\fIFILE\\fR...]");
  page +=
      "Opens the window of the Quillmarsh PSP Video Converter with each \\fIFILE\\fR in its\n"
      "queue: a video file, or a folder of them. When the window\n"
      "is open already, the files join its queue instead and no second window opens.\n"
      ".PP\n"
      "Queue video files (Add File(s), Paste File(s), or drop files and folders onto the\n"
      "list), choose the format, size, bitrates and sound with Options, and Start Convert:\n"
      "the rows start in their order, as many at the same time as Options says, and\n"
      "Cancel Convert (Esc) cancels the running ones, which keep their partial movies;\n"
      "each file becomes an MP4 movie the PSP's video player plays, with a thumbnail\n"
      "beside it, in the output folder's 100ANV01 (H.264) or 100MNV01 (MPEG\\-4)\n"
      "subfolder. At the end the movies can be copied onto the PSP's memory stick; a movie\n"
      "that is on the stick already is not copied again.\n"
      ".PP\n"
      "Options offers two presets, for every PSP (368x208) and for the full screen of\n"
      "firmware 3.30 and later (480x272), saves the settings as presets of your own, and\n"
      "shows a frame of the chosen file as the movie will show it.\n"
      ".PP\n"
      "F1 opens the help page, help.html in the share/quillmarsh folder of the\n"
      "installation (/usr/share/quillmarsh/help.html from the Debian package).\n"
      "The window accepts Qt's standard options, such as \\fB\\-platform\\fR.\n"
      ".PP\n"
      "The same conversions can be run without the window by\n"
      ".BR quillmarsh\\-cli (1),\n"
      "which shares the saved settings.\n";
  page += kSettingsVariable;
  // Must come between kSettingsVariable and kSettingsFile so that it lands in the ENVIRONMENT
  // section.
  page +=
      ".TP\n"
      ".B QUILLMARSH_HOMEPAGE_URL\\fR, \\fBQUILLMARSH_SUPPORT_URL\\fR, "
      "\\fBQUILLMARSH_HELP_URL\n"
      "Other addresses for the product page, the support page and the help page.\n";
  page += kSettingsFile;
  page +=
      ".SH SEE ALSO\n"
      ".BR quillmarsh\\-cli (1)\n";
  return page;
}

}  // namespace qm
