// The options of quillmarsh-cli, one row each. --help, the manual pages and the shell
// completion are all made from this table, so a new option is one new row (and, for an
// option with behaviour of its own, one small function).
#include "app/cli_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "engine/engine.h"
#include "settings/setting_rules.h"

namespace qm {
namespace {

// The settings hold the codec as an enum, so these values are its integer form, and SetCodec turns
// the matched one back with VideoCodecFromInt.
constexpr CliChoice kFormats[] = {{"h264", ToInt(VideoCodec::H264)},
                                  {"mpeg4", ToInt(VideoCodec::Mpeg4)}};
// The stored value is the choice's index, not the rate: "25" stores 2, and "same" stores 0.
constexpr CliChoice kFrameRates[] = {{"same", 0}, {"23.97", 1}, {"25", 2}, {"29.97", 3}};
constexpr CliChoice kPasses[] = {{"1", 0}, {"2", 1}};
constexpr CliChoice kDisplayRatios[] = {{"4:3", 0}, {"16:9", 1}};
// auto stores kSourceAspectAutoChoice instead of carrying on the index sequence with 4.
constexpr CliChoice kSourceRatios[] = {
    {"4:3", 0}, {"16:9", 1}, {"1.85:1", 2}, {"2.35:1", 3}, {"auto", kSourceAspectAutoChoice}};
constexpr CliChoice kDeinterlace[] = {{"auto", 0}, {"on", 1}, {"off", 2}};
constexpr CliChoice kInverseTelecine[] = {{"auto", 0}, {"on", 1}, {"off", 2}};
// Here the name and the stored value are the same, and the row's .expected text replaces the
// seven-name list in a refusal.
constexpr CliChoice kQualities[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                    {"4", 4}, {"5", 5}, {"6", 6}};
constexpr CliChoice kH264Profiles[] = {{"baseline", ToInt(H264Profile::Baseline)},
                                       {"main", ToInt(H264Profile::Main)}};
// The names are kbit/s, but the index 0 to 5 is what is stored, so "128" stores 4.
constexpr CliChoice kAudioBitrates[] = {{"32", 0}, {"48", 1},  {"64", 2},
                                        {"96", 3}, {"128", 4}, {"160", 5}};
// Two spellings per channel count: "1" and "mono" both store 1, "2" and "stereo" both store 2,
// while the row's placeholder and expected text show only the digits.
constexpr CliChoice kChannels[] = {{"1", 1}, {"2", 2}, {"mono", 1}, {"stereo", 2}};
// "same" stores 0 and each rate its index from 1 to 4, so "44100" stores 3.
constexpr CliChoice kSampleRates[] = {
    {"same", 0}, {"24000", 1}, {"32000", 2}, {"44100", 3}, {"48000", 4}};

// A folder given on the command line, made absolute (a stored relative folder would depend
// on where the program is started next time) and ending in '/'.
std::string FolderArgument(std::string_view text) {
  std::error_code ec;
  // absolute() puts a relative path under the current directory, and lexically_normal removes "."
  // and ".." parts, so "../movies" typed in /home/u/x becomes /home/u/movies.
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(text), ec);
  // When absolute() reports an error, the text is kept exactly as typed instead of being refused.
  std::string folder = ec ? std::string(text) : path.lexically_normal().string();
  // A normalised path that already ends in a separator gets no second '/'.
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

// Only recorded: the picture size is judged in the deferred checks after every option is read, not
// as it arrives.
std::string SetSize(const CliOption&, std::string_view value, CliParseState& p) {
  p.sizeText = std::string(value);
  return {};
}

// Exact, case-sensitive match by name. codec holds a VideoCodec, which the row's int32_t member
// pointer cannot reach, so this row has its own apply.
std::string SetCodec(const CliOption& o, std::string_view value, CliParseState& p) {
  for (const CliChoice& c : o.choices) {
    if (c.name == value) {
      p.settings.codec = VideoCodecFromInt(c.value);
      return {};
    }
  }
  // No name matched, for example "H264" differs in case, so the value is refused with the row's
  // expected text.
  return CliInvalidValue(o.name, value, o.expected);
}

std::string SetH264Profile(const CliOption& o, std::string_view value, CliParseState& p) {
  for (const CliChoice& c : o.choices) {
    if (c.name == value) {
      // Same pattern as SetCodec: h264Profile is an enum, converted from the choice's integer.
      p.settings.h264Profile = H264ProfileFromInt(c.value);
      return {};
    }
  }
  return CliInvalidValue(o.name, value, o.expected);
}

// Kept as text because whether a bitrate is allowed depends on the format, and a later --format
// can still change it; "--video-bitrate 700 --format mpeg4" is judged against MPEG-4.
std::string SetVideoBitrate(const CliOption&, std::string_view value, CliParseState& p) {
  p.bitrateText = std::string(value);
  return {};
}

// A switch, so the value is empty and ignored; with --no-flip also given, whichever comes later on
// the line decides.
std::string SetFlip(const CliOption&, std::string_view, CliParseState& p) {
  p.settings.flip = 1;
  return {};
}

std::string ClearFlip(const CliOption&, std::string_view, CliParseState& p) {
  p.settings.flip = 0;
  return {};
}

std::string SetOutputFolder(const CliOption&, std::string_view value, CliParseState& p) {
  // Stored absolute with a trailing slash, so "out" typed in /home/u becomes /home/u/out/.
  p.settings.outputFolder = FolderArgument(value);
  return {};
}

std::string SetCopyToPsp(const CliOption&, std::string_view value, CliParseState& p) {
  std::string mount = FolderArgument(value);
  // The size test leaves a bare "/" intact, because emptying it would read as no copy at all.
  if (mount.size() > 1) mount.pop_back();  // a mount path is kept without its slash
  // Both get the same path: out drives this run's copy, and settings carry it into a --save.
  p.out.copyToPsp = mount;
  p.settings.pspDriver = mount;  // remembered like a PSP chosen after a run
  return {};
}

// Two to eight letters of either case and nothing else: "eng" and "pt" pass, "en-US" fails on the
// hyphen and "e" on length. Only the shape is checked, not whether the code exists.
bool IsLanguageCode(std::string_view text) {
  if (text.size() < 2 || text.size() > 8) return false;
  for (char c : text) {
    // The cast keeps chars above 127 from reaching isalpha as negative values, which it is not
    // defined for.
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string SetAudioLanguage(const CliOption& o, std::string_view value, CliParseState& p) {
  if (!IsLanguageCode(value)) return CliInvalidValue(o.name, value, "a language code such as eng");
  // Stored exactly as typed, with no change of case, so "ENG" stays "ENG".
  p.settings.audioLanguage = std::string(value);
  return {};
}

// A track number shares the stored choice with the language: the later option wins.
std::string SetAudioTrack(const CliOption& o, std::string_view value, CliParseState& p) {
  // A value TrackNumberOf does not rate above zero is refused. What is stored is the text itself,
  // for example "2", in the same field a language goes in.
  if (TrackNumberOf(value) <= 0) return CliInvalidValue(o.name, value, "a track number from 1");
  p.settings.audioLanguage = std::string(value);
  return {};
}

// off, forced, a language, a track number, or a subtitle file (kept as an absolute path,
// and refused at once when it is not there).
std::string SetSubtitles(const CliOption& o, std::string_view value, CliParseState& p) {
  // A value taken as a file is checked on disk while the command line is read, so a misspelt path
  // fails before any file is converted.
  if (IsSubtitleFileChoice(value)) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(value), ec);
    // is_regular_file also turns down a folder or a path that is not there, and an error from
    // either call refuses the value.
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
      return CliInvalidValue(o.name, value, "an existing subtitle file");
    }
    // The absolute, normalised path is stored so a saved setting still finds the file when the
    // program is started from another directory.
    p.settings.subtitles = path.lexically_normal().string();
    return {};
  }
  // Anything that is not a file must be one of the two keywords, a track number from 1, or a two
  // to eight letter code.
  if (value != "off" && value != "forced" && TrackNumberOf(value) <= 0 && !IsLanguageCode(value)) {
    return CliInvalidValue(o.name, value, "off, forced, a language, a track number or a file");
  }
  p.settings.subtitles = std::string(value);
  return {};
}

// Offered to a shell completing --subtitle-charset, as the settings dialog offers them: the
// legacy code pages subtitle files are most often in.
constexpr std::array<const char*, 16> kCommonSubtitleCharsets = {
    "auto",   "CP1250", "CP1251", "CP1252",      "CP1253", "CP1254",    "CP1255",  "CP1256",
    "CP1257", "CP874",  "KOI8-R", "ISO-8859-15", "CP949",  "SHIFT_JIS", "GB18030", "BIG5"};

// "auto" (the system language's code page) or a character set the system can read.
std::string SetSubtitleCharset(const CliOption& o, std::string_view value, CliParseState& p) {
  if (value == "auto") {
    // An empty subtitleCharset is how auto is stored, so clearing the field is what selects it.
    p.settings.subtitleCharset.clear();
    return {};
  }
  // IsSubtitleCharsetAllowed decides which names are accepted; kCommonSubtitleCharsets only feeds
  // shell completion and does not limit what is accepted.
  if (value.empty() || !IsSubtitleCharsetAllowed(value)) {
    return CliInvalidValue(o.name, value, "auto or a character set such as CP1252");
  }
  p.settings.subtitleCharset = std::string(value);
  return {};
}

std::string SetTitle(const CliOption&, std::string_view value, CliParseState& p) {
  // Only recorded; the rule that --title needs exactly one file is checked after every argument is
  // read.
  p.out.title = std::string(value);
  return {};
}

// A whole number of files from 1; stored like the settings dialog's choice.
std::string SetJobs(const CliOption& o, std::string_view value, CliParseState& p) {
  // jobs stays 0 unless the text is all digits, so "abc" and "-1" fall through to the range check
  // and get the same message.
  int32_t jobs = 0;
  // At most three digits keeps stoi far from int overflow; "0004" has four characters and is
  // refused although its value is 4.
  const bool digits =
      !value.empty() && value.size() <= 3 && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      });
  if (digits) jobs = std::stoi(std::string(value));
  // "0" parses to 0 and fails the lower bound; kMaxParallelJobs is the upper one.
  if (jobs < 1 || jobs > kMaxParallelJobs) {
    return CliInvalidValue(o.name, value,
                           "a number of files from 1 to " + std::to_string(kMaxParallelJobs));
  }
  p.settings.parallelJobs = jobs;
  return {};
}

std::string SetSave(const CliOption&, std::string_view, CliParseState& p) {
  // This switch and the ones below only set flags in out; their value is empty and ignored.
  p.out.save = true;
  return {};
}

std::string SetVerbose(const CliOption&, std::string_view, CliParseState& p) {
  p.out.verbose = true;
  return {};
}

std::string SetHelp(const CliOption&, std::string_view, CliParseState& p) {
  // The parser returns right after applying --help or --version, so no later argument is read and
  // the settings are left as loaded.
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
  {.name = "--format", .choices = kFormats, .expected = "h264 or mpeg4", .group = Video, .help = "video format", .apply = SetCodec},
  {.name = "--size", .placeholder = "WxH", .suggestions = kResolutionLabels, .group = Video, .help = "picture size, rounded up to multiples of 8, at most 320x240 pixels' worth (e.g. 368x208), or 480x272 (full screen, PSP firmware 3.30+)", .apply = SetSize},
  {.name = "--video-bitrate", .placeholder = "KBPS", .group = Video, .help = "50 or more; at most 768 for h264", .apply = SetVideoBitrate},
  {.name = "--fps", .choices = kFrameRates, .field = &S::framerate, .group = Video, .help = "output frame rate"},
  {.name = "--passes", .choices = kPasses, .field = &S::multipass, .group = Video, .help = "one pass, or two for a steadier quality"},
  {.name = "--display", .choices = kDisplayRatios, .field = &S::displayAspectRatio, .group = Video, .help = "shape of the PSP's picture"},
  {.name = "--source", .choices = kSourceRatios, .field = &S::sourceAspectRatio, .group = Video, .help = "shape of the input picture (auto: its own)"},
  {.name = "--deinterlace", .choices = kDeinterlace, .field = &S::deinterlace, .group = Video, .help = "weave interlaced fields into whole pictures (auto: when the frames say they are interlaced)"},
  {.name = "--ivtc", .choices = kInverseTelecine, .field = &S::inverseTelecine, .group = Video, .help = "film (inverse telecine): 23.976 pictures a second from telecined 29.97 interlaced ones, each film frame once (auto: when the pictures show the 3:2 pattern)"},
  {.name = "--subtitles", .placeholder = "off|forced|LANG|N|FILE", .completion = Files, .group = Video, .help = "subtitles burnt into the picture: forced (a track flagged forced, else a DVD or Blu-ray track's forced subpictures), a language, a track number, or a .srt/.ass/.ssa/.vtt file", .apply = SetSubtitles},
  {.name = "--subtitle-charset", .placeholder = "auto|CHARSET", .suggestions = kCommonSubtitleCharsets, .group = Video, .help = "code page of subtitle files that are neither UTF-8 nor UTF-16, e.g. CP1251 or ISO-8859-15 (auto: the one of the system's language)", .apply = SetSubtitleCharset},
  {.name = "--quality", .placeholder = "0-6", .choices = kQualities, .field = &S::quality, .expected = "0 to 6", .group = Video, .help = "encoder effort (None .. Ultra High)"},
  {.name = "--h264-profile", .choices = kH264Profiles, .expected = "baseline or main", .group = Video, .help = "h264 at 480x272: baseline (every PSP) or main (firmware 3.30 and later)", .apply = SetH264Profile},
  {.name = "--flip", .takesValue = false, .group = Video, .help = "turn the picture upside down", .apply = SetFlip},
  {.name = "--no-flip", .takesValue = false, .group = Video, .help = "keep the picture upright (undoes a saved --flip)", .apply = ClearFlip},
  {.name = "--audio-bitrate", .placeholder = "KBPS", .choices = kAudioBitrates, .field = &S::audioBitrate, .expected = "32, 48, 64, 96, 128 or 160 kbit/s", .group = Audio, .help = "32, 48, 64, 96, 128 or 160"},
  {.name = "--channels", .placeholder = "1|2", .choices = kChannels, .field = &S::channels, .expected = "1 or 2", .group = Audio, .help = "mono or stereo"},
  {.name = "--samplerate", .choices = kSampleRates, .field = &S::samplerate, .group = Audio, .help = "sample rate in Hz; same: the input's, or the nearest the PSP plays below it"},
  {.name = "--audio-lang", .placeholder = "LANG", .group = Audio, .help = "sound track in this language (eng, fre, de ...)", .apply = SetAudioLanguage},
  {.name = "--audio-track", .placeholder = "N", .group = Audio, .help = "the Nth sound track", .apply = SetAudioTrack},
  {.name = "--output-folder", .placeholder = "DIR", .completion = Folders, .group = Output, .help = "movies go to DIR/100MNV01 (mpeg4) or DIR/100ANV01 (h264)", .apply = SetOutputFolder},
  {.name = "--copy-to-psp", .placeholder = "MOUNTPATH", .completion = Folders, .group = Output, .help = "copy the converted files onto the mounted PSP", .apply = SetCopyToPsp},
  {.name = "--title", .placeholder = "TEXT", .group = Output, .help = "the movie's title on the PSP (one file only; default: the file's own title, else its name)", .apply = SetTitle},
  {.name = "--jobs", .placeholder = "N", .group = Output, .help = "convert N files at the same time (default: half the processor cores)", .apply = SetJobs},
  {.name = "--save", .takesValue = false, .group = Output, .help = "store the settings in settings.ini", .apply = SetSave},
  {.name = "--verbose", .takesValue = false, .group = Other, .help = "under a failure's reason, print what stood behind it (the step, the library's own words and error code)", .apply = SetVerbose},
  {.name = "--help", .alias = "-h", .takesValue = false, .group = Other, .help = "show this help", .apply = SetHelp},
  {.name = "--version", .takesValue = false, .group = Other, .help = "show the version", .apply = SetVersion},
};
// clang-format on

}  // namespace

std::span<const CliOption> CliOptionTable() {
  // The table has static storage, so the span returned stays valid for the whole program.
  return kTable;
}

std::string CliInvalidValue(std::string_view option, std::string_view value,
                            std::string_view expected) {
  return "Invalid value for " + std::string(option) + ": '" + std::string(value) + "' (expected " +
         std::string(expected) + ")";
}

// Precedence: a switch shows nothing, then a placeholder wins, then the choices joined with '|'.
// --quality shows "0-6"; --fps, with no placeholder, shows "same|23.97|25|29.97".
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
  // Each of the four groups has a case; the return after the switch only covers a value cast from
  // outside the enum.
  switch (group) {
    case CliGroup::Video:
      return "Video";
    case CliGroup::Audio:
      return "Audio";
    case CliGroup::Output:
      return "Output";
    case CliGroup::Other:
      return "Other";
  }
  return "Other";
}

}  // namespace qm
