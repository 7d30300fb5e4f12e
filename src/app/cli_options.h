// The command line of quillmarsh-cli: per-run overrides of the saved settings, checked
// with the same rules and messages as the settings dialog.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/conversion_settings.h"

namespace qm {

struct CliOptions {
  std::vector<std::string> files;  // in the order given; may be empty (e.g. with --save)
  bool save = false;               // store the resulting settings in settings.ini
  std::string copyToPsp;           // mount path of the PSP volume; empty = no copy
  std::string title;               // --title: the one movie's title; empty = its own
  bool verbose = false;            // a failure's detail under its reason
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the command line was refused, settings left untouched
};

// Applies the options to settings (loaded beforehand). On an error, or when --help or
// --version is given, settings stay as they were.
CliOptions ParseCliOptions(int argc, const char* const* argv, ConversionSettings& inOut);

std::string CliUsageText();
std::string CliVersionText();

// --- The option table: --help, the manual page and the shell completion are made from it.

// A named value on the command line and the settings index it stores.
struct CliChoice {
  std::string_view name;
  int32_t value;
};

enum class CliGroup { Video, Audio, Output, Other };

// What a shell offers after the option, besides its choices: nothing more, folders, or
// files of any kind (the inputs after the options are offered as video files).
enum class CliCompletion { Nothing, Folders, Files };

// The state one command line is applied to while it is parsed.
struct CliParseState {
  ConversionSettings& settings;
  CliOptions& out;
  std::optional<std::string> bitrateText;  // checked at the end, against the final format
  std::optional<std::string> sizeText;     // checked at the end, after the bitrate as on OK
};

struct CliOption;
// Stores one option's value; returns an error message or an empty string.
using CliApply = std::string (*)(const CliOption& option, std::string_view value,
                                 CliParseState& state);

struct CliOption {
  std::string_view name;                    // "--format"
  std::string_view alias = {};              // "-h"; empty when none
  std::string_view placeholder = {};        // shown after the name; empty: the choices
  std::span<const CliChoice> choices = {};  // fixed values, in the order shown
  int32_t ConversionSettings::*field = {};  // where a choice's value goes
  std::string_view expected = {};           // refusal text; empty: the choices listed
  bool takesValue = true;                   // false for a switch
  CliCompletion completion = CliCompletion::Nothing;
  // Values a shell offers for an option without fixed choices ("368x208" for --size).
  std::span<const char* const> suggestions = {};
  CliGroup group = CliGroup::Other;
  std::string_view help = {};
  CliApply apply = nullptr;  // null: stores the choice's value in field
};

// "Invalid value for --format: 'x' (expected h264 or mpeg4)": the refusal of one value.
std::string CliInvalidValue(std::string_view option, std::string_view value,
                            std::string_view expected);

// Every option, in the order --help lists them.
std::span<const CliOption> CliOptionTable();

// What the option shows after its name in --help and the manual: "KBPS", "h264|mpeg4";
// empty for a switch.
std::string CliValueText(const CliOption& option);

// Heading of a group of options in --help and the manual page: "Video", ...
std::string_view CliGroupName(CliGroup group);

// The prose around the options, shared by --help and the manual pages.
inline constexpr std::string_view kCliSummary =
    "Converts video files into movies (and .THM thumbnails) for the PSP.";
inline constexpr std::string_view kCliOverrideNote =
    "Options change the saved settings for this run only; --save stores them.";
inline constexpr std::string_view kCliSettingsNote =
    "Settings are read from $QUILLMARSH_SETTINGS, else from "
    "$XDG_CONFIG_HOME/quillmarsh/settings.ini (~/.config/quillmarsh/settings.ini); a copy "
    "of the program outside /usr keeps them beside itself when it may write there.";

}  // namespace qm
