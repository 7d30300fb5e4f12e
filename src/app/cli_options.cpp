// The options of quillmarsh-cli, one row each. --help, the manual pages and the shell
// completion are all made from this table, so a new option is one new row (and, for an
// option with behaviour of its own, one small function).
#include "app/cli_options.h"

#include <filesystem>

namespace qm {
namespace {

constexpr CliChoice kFormats[] = {{"h264", 0}, {"mpeg4", 1}};
constexpr CliChoice kFrameRates[] = {{"same", 0}, {"23.97", 1}, {"25", 2}, {"29.97", 3}};
constexpr CliChoice kPasses[] = {{"1", 0}, {"2", 1}};
constexpr CliChoice kDisplayRatios[] = {{"4:3", 0}, {"16:9", 1}};
constexpr CliChoice kSourceRatios[] = {{"4:3", 0}, {"16:9", 1}, {"1.85:1", 2}, {"2.35:1", 3}};
constexpr CliChoice kQualities[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                    {"4", 4}, {"5", 5}, {"6", 6}};
constexpr CliChoice kAudioBitrates[] = {{"32", 0}, {"48", 1},  {"64", 2},
                                        {"96", 3}, {"128", 4}, {"160", 5}};
constexpr CliChoice kChannels[] = {{"1", 1}, {"2", 2}, {"mono", 1}, {"stereo", 2}};
constexpr CliChoice kSampleRates[] = {
    {"same", 0}, {"24000", 1}, {"32000", 2}, {"44100", 3}, {"48000", 4}};

// A folder given on the command line, made absolute (a stored relative folder would depend
// on where the program is started next time) and ending in '/'.
std::string FolderArgument(std::string_view text) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(text), ec);
  std::string folder = ec ? std::string(text) : path.lexically_normal().string();
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string SetSize(const CliOption&, std::string_view value, CliParseState& p) {
  p.sizeText = std::string(value);
  return {};
}

std::string SetVideoBitrate(const CliOption&, std::string_view value, CliParseState& p) {
  p.bitrateText = std::string(value);
  return {};
}

std::string SetFlip(const CliOption&, std::string_view, CliParseState& p) {
  p.settings.flip = 1;
  return {};
}

std::string ClearFlip(const CliOption&, std::string_view, CliParseState& p) {
  p.settings.flip = 0;
  return {};
}

std::string SetOutputFolder(const CliOption&, std::string_view value, CliParseState& p) {
  p.settings.outputFolder = FolderArgument(value);
  return {};
}

std::string SetCopyToPsp(const CliOption&, std::string_view value, CliParseState& p) {
  std::string mount = FolderArgument(value);
  if (mount.size() > 1) mount.pop_back();  // a mount path is kept without its slash
  p.out.copyToPsp = mount;
  p.settings.pspDriver = mount;  // remembered like a PSP chosen after a run
  return {};
}

std::string SetSave(const CliOption&, std::string_view, CliParseState& p) {
  p.out.save = true;
  return {};
}

std::string SetHelp(const CliOption&, std::string_view, CliParseState& p) {
  p.out.help = true;
  return {};
}

std::string SetVersion(const CliOption&, std::string_view, CliParseState& p) {
  p.out.version = true;
  return {};
}

using enum CliGroup;
using enum CliCompletion;
using S = ConversionSettings;

// clang-format off
constexpr CliOption kTable[] = {
  {.name = "--format", .choices = kFormats, .field = &S::format, .group = kVideo, .help = "video format"},
  {.name = "--size", .placeholder = "WxH", .group = kVideo, .help = "picture size, rounded up to multiples of 8, at most 320x240 pixels' worth (e.g. 368x208)", .apply = SetSize},
  {.name = "--video-bitrate", .placeholder = "KBPS", .group = kVideo, .help = "50 or more; at most 768 for h264", .apply = SetVideoBitrate},
  {.name = "--fps", .choices = kFrameRates, .field = &S::framerate, .group = kVideo, .help = "output frame rate"},
  {.name = "--passes", .choices = kPasses, .field = &S::multipass, .group = kVideo, .help = "one pass, or two for a steadier quality"},
  {.name = "--display", .choices = kDisplayRatios, .field = &S::displayAspectRatio, .group = kVideo, .help = "shape of the PSP's picture"},
  {.name = "--source", .choices = kSourceRatios, .field = &S::sourceAspectRatio, .group = kVideo, .help = "shape of the input picture"},
  {.name = "--quality", .placeholder = "0-6", .choices = kQualities, .field = &S::quality, .expected = "0 to 6", .group = kVideo, .help = "encoder effort, mpeg4 only (None .. Ultra High)"},
  {.name = "--flip", .takesValue = false, .group = kVideo, .help = "turn the picture upside down", .apply = SetFlip},
  {.name = "--no-flip", .takesValue = false, .group = kVideo, .help = "keep the picture upright (undoes a saved --flip)", .apply = ClearFlip},
  {.name = "--audio-bitrate", .placeholder = "KBPS", .choices = kAudioBitrates, .field = &S::audioBitrate, .expected = "32, 48, 64, 96, 128 or 160 kbit/s", .group = kAudio, .help = "32, 48, 64, 96, 128 or 160"},
  {.name = "--channels", .placeholder = "1|2", .choices = kChannels, .field = &S::channels, .expected = "1 or 2", .group = kAudio, .help = "mono or stereo"},
  {.name = "--samplerate", .choices = kSampleRates, .field = &S::samplerate, .group = kAudio, .help = "sample rate in Hz; same keeps the input's"},
  {.name = "--output-folder", .placeholder = "DIR", .completion = kFolders, .group = kOutput, .help = "movies go to DIR/100MNV01 (mpeg4) or DIR/100ANV01 (h264)", .apply = SetOutputFolder},
  {.name = "--copy-to-psp", .placeholder = "MOUNTPATH", .completion = kFolders, .group = kOutput, .help = "copy the converted files onto the mounted PSP", .apply = SetCopyToPsp},
  {.name = "--save", .takesValue = false, .group = kOutput, .help = "store the settings in settings.ini", .apply = SetSave},
  {.name = "--help", .alias = "-h", .takesValue = false, .group = kOther, .help = "show this help", .apply = SetHelp},
  {.name = "--version", .takesValue = false, .group = kOther, .help = "show the version", .apply = SetVersion},
};
// clang-format on

}  // namespace

std::span<const CliOption> CliOptionTable() {
  return kTable;
}

std::string CliValueText(const CliOption& option) {
  if (!option.takesValue) return {};
  if (!option.placeholder.empty()) return std::string(option.placeholder);
  std::string text;
  for (const CliChoice& c : option.choices) {
    if (!text.empty()) text += '|';
    text += c.name;
  }
  return text;
}

std::string_view CliGroupName(CliGroup group) {
  switch (group) {
    case CliGroup::kVideo:
      return "Video";
    case CliGroup::kAudio:
      return "Audio";
    case CliGroup::kOutput:
      return "Output";
    case CliGroup::kOther:
      return "Other";
  }
  return "Other";
}

}  // namespace qm
