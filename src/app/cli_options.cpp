#include "app/cli_options.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "settings/setting_rules.h"
#include "source/source_options.h"

#ifndef QM_VERSION
#define QM_VERSION "0.1.0"
#endif

namespace qm {
namespace {

// A named choice on the command line and the value it stores.
struct Choice {
  std::string_view name;
  int32_t value;
};

constexpr Choice kFormats[] = {{"h264", 0}, {"mpeg4", 1}};
constexpr Choice kFrameRates[] = {{"same", 0}, {"23.97", 1}, {"25", 2}, {"29.97", 3}};
constexpr Choice kPasses[] = {{"1", 0}, {"2", 1}};
constexpr Choice kDisplayRatios[] = {{"4:3", 0}, {"16:9", 1}};
constexpr Choice kSourceRatios[] = {
    {"4:3", 0}, {"16:9", 1}, {"1.85:1", 2}, {"2.35:1", 3}, {"auto", kSourceAspectAutoChoice}};
constexpr Choice kDeinterlace[] = {{"auto", 0}, {"on", 1}, {"off", 2}};
constexpr Choice kQualities[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                 {"4", 4}, {"5", 5}, {"6", 6}};
constexpr Choice kAudioBitrates[] = {{"32", 0}, {"48", 1},  {"64", 2},
                                     {"96", 3}, {"128", 4}, {"160", 5}};
constexpr Choice kChannels[] = {{"1", 1}, {"2", 2}, {"mono", 1}, {"stereo", 2}};
constexpr Choice kSampleRates[] = {
    {"same", 0}, {"24000", 1}, {"32000", 2}, {"44100", 3}, {"48000", 4}};

template <size_t N>
std::optional<int32_t> Pick(const Choice (&choices)[N], std::string_view text) {
  for (const Choice& c : choices) {
    if (c.name == text) return c.value;
  }
  return std::nullopt;
}

template <size_t N>
std::string ChoiceList(const Choice (&choices)[N]) {
  std::string list;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) list += i + 1 == N ? " or " : ", ";
    list += choices[i].name;
  }
  return list;
}

std::string InvalidValue(std::string_view option, std::string_view value,
                         const std::string& expected) {
  return "Invalid value for " + std::string(option) + ": '" + std::string(value) + "' (expected " +
         expected + ")";
}

// A folder given on the command line, made absolute (a stored relative folder would depend
// on where the program is started next time) and ending in '/'.
std::string FolderArgument(std::string_view text) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(text), ec);
  std::string folder = ec ? std::string(text) : path.lexically_normal().string();
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

bool IsLanguageCode(std::string_view text) {
  if (text.size() < 2 || text.size() > 8) return false;
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// off, forced, a language, a track number, or a subtitle file (kept as an absolute path,
// and refused at once when it is not there).
std::string ApplySubtitles(std::string_view name, std::string_view value, ConversionSettings& s) {
  if (IsSubtitleFileChoice(value)) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(value), ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
      return InvalidValue(name, value, "an existing subtitle file");
    }
    s.subtitles = path.lexically_normal().string();
    return {};
  }
  if (value != "off" && value != "forced" && TrackNumberOf(value) <= 0 && !IsLanguageCode(value)) {
    return InvalidValue(name, value, "off, forced, a language, a track number or a file");
  }
  s.subtitles = std::string(value);
  return {};
}

enum class Option {
  kFormat,
  kSize,
  kVideoBitrate,
  kFps,
  kPasses,
  kDisplay,
  kSource,
  kQuality,
  kFlip,
  kNoFlip,
  kAudioBitrate,
  kChannels,
  kSampleRate,
  kOutputFolder,
  kSave,
  kCopyToPsp,
  kTitle,
  kHelp,
  kVersion,
  kDeinterlace,
  kAudioLanguage,
  kAudioTrack,
  kSubtitles,
};

struct OptionName {
  std::string_view name;
  Option option;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {"--format", Option::kFormat, true},
    {"--size", Option::kSize, true},
    {"--video-bitrate", Option::kVideoBitrate, true},
    {"--fps", Option::kFps, true},
    {"--passes", Option::kPasses, true},
    {"--display", Option::kDisplay, true},
    {"--source", Option::kSource, true},
    {"--quality", Option::kQuality, true},
    {"--flip", Option::kFlip, false},
    {"--no-flip", Option::kNoFlip, false},
    {"--audio-bitrate", Option::kAudioBitrate, true},
    {"--channels", Option::kChannels, true},
    {"--samplerate", Option::kSampleRate, true},
    {"--output-folder", Option::kOutputFolder, true},
    {"--save", Option::kSave, false},
    {"--copy-to-psp", Option::kCopyToPsp, true},
    {"--title", Option::kTitle, true},
    {"--help", Option::kHelp, false},
    {"-h", Option::kHelp, false},
    {"--version", Option::kVersion, false},
    {"--deinterlace", Option::kDeinterlace, true},
    {"--audio-lang", Option::kAudioLanguage, true},
    {"--audio-track", Option::kAudioTrack, true},
    {"--subtitles", Option::kSubtitles, true},
};

// Applies one option with its value; returns an error message or an empty string.
std::string Apply(Option option, std::string_view name, std::string_view value,
                  ConversionSettings& s, CliOptions& out, std::optional<std::string>& bitrateText,
                  std::optional<std::string>& sizeText) {
  std::optional<int32_t> picked;
  switch (option) {
    case Option::kFormat:
      if (!(picked = Pick(kFormats, value))) return InvalidValue(name, value, ChoiceList(kFormats));
      s.format = *picked;
      return {};
    case Option::kSize:
      sizeText = std::string(value);  // checked at the end, after the bitrate as on OK
      return {};
    case Option::kVideoBitrate:
      bitrateText = std::string(value);  // checked at the end, against the final format
      return {};
    case Option::kFps:
      if (!(picked = Pick(kFrameRates, value))) {
        return InvalidValue(name, value, ChoiceList(kFrameRates));
      }
      s.framerate = *picked;
      return {};
    case Option::kPasses:
      if (!(picked = Pick(kPasses, value))) return InvalidValue(name, value, ChoiceList(kPasses));
      s.multipass = *picked;
      return {};
    case Option::kDisplay:
      if (!(picked = Pick(kDisplayRatios, value))) {
        return InvalidValue(name, value, ChoiceList(kDisplayRatios));
      }
      s.displayAspectRatio = *picked;
      return {};
    case Option::kSource:
      if (!(picked = Pick(kSourceRatios, value))) {
        return InvalidValue(name, value, ChoiceList(kSourceRatios));
      }
      s.sourceAspectRatio = *picked;
      return {};
    case Option::kQuality:
      if (!(picked = Pick(kQualities, value))) return InvalidValue(name, value, "0 to 6");
      s.quality = *picked;
      return {};
    case Option::kFlip:
      s.flip = 1;
      return {};
    case Option::kNoFlip:
      s.flip = 0;
      return {};
    case Option::kAudioBitrate:
      if (!(picked = Pick(kAudioBitrates, value))) {
        return InvalidValue(name, value, ChoiceList(kAudioBitrates) + " kbit/s");
      }
      s.audioBitrate = *picked;
      return {};
    case Option::kChannels:
      if (!(picked = Pick(kChannels, value))) return InvalidValue(name, value, "1 or 2");
      s.channels = *picked;
      return {};
    case Option::kSampleRate:
      if (!(picked = Pick(kSampleRates, value))) {
        return InvalidValue(name, value, ChoiceList(kSampleRates));
      }
      s.samplerate = *picked;
      return {};
    case Option::kOutputFolder:
      s.outputFolder = FolderArgument(value);
      return {};
    case Option::kSave:
      out.save = true;
      return {};
    case Option::kCopyToPsp: {
      std::string mount = FolderArgument(value);
      if (mount.size() > 1) mount.pop_back();  // a mount path is kept without its slash
      out.copyToPsp = mount;
      s.pspDriver = mount;  // remembered like a PSP chosen after a run
      return {};
    }
    case Option::kTitle:
      out.title = std::string(value);
      return {};
    case Option::kHelp:
      out.help = true;
      return {};
    case Option::kVersion:
      out.version = true;
      return {};
    case Option::kDeinterlace:
      if (!(picked = Pick(kDeinterlace, value))) {
        return InvalidValue(name, value, ChoiceList(kDeinterlace));
      }
      s.deinterlace = *picked;
      return {};
    case Option::kAudioLanguage:
      if (!IsLanguageCode(value)) return InvalidValue(name, value, "a language code such as eng");
      s.audioLanguage = std::string(value);
      return {};
    case Option::kAudioTrack:
      if (TrackNumberOf(value) <= 0) return InvalidValue(name, value, "a track number from 1");
      s.audioLanguage = std::string(value);
      return {};
    case Option::kSubtitles:
      return ApplySubtitles(name, value, s);
  }
  return {};
}

}  // namespace

CliOptions ParseCliOptions(int argc, const char* const* argv, ConversionSettings& inOut) {
  CliOptions out;
  ConversionSettings s = inOut;
  const int32_t storedFormat = s.format;
  std::optional<std::string> bitrateText;
  std::optional<std::string> sizeText;
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      out.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const OptionName* known = nullptr;
    for (const OptionName& o : kOptions) {
      if (o.name == name) known = &o;
    }
    if (!known) {
      out.error = "Unknown option: " + std::string(name);
      return out;
    }
    std::string_view value;
    if (known->takesValue) {
      if (eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc && argv[i + 1] &&
                 std::string_view(argv[i + 1]).substr(0, 2) != "--") {
        value = argv[++i];
      } else {
        out.error = "Missing value for " + std::string(name);
        return out;
      }
      if (value.empty()) {
        out.error = "Missing value for " + std::string(name);
        return out;
      }
    } else if (eq != std::string_view::npos) {
      out.error = "Option " + std::string(name) + " takes no value";
      return out;
    }
    out.error = Apply(known->option, name, value, s, out, bitrateText, sizeText);
    if (!out.error.empty()) return out;
    if (out.help || out.version) return out;  // nothing else is done; settings untouched
  }

  if (!out.title.empty() && out.files.size() != 1) {
    out.error = "--title names one movie: give exactly one file with it";
    return out;
  }
  if (bitrateText) {
    const BitrateCheck r = CheckVideoBitrateText(*bitrateText, s.format);
    if (!r.ok) {
      out.error = r.message;
      return out;
    }
    s.videoBitrate = r.videoBitrate;
  } else if (s.format != storedFormat && s.videoBitrate >= kMinTypedBitrateKbps &&
             !IsTypedBitrateAllowed(s.videoBitrate, s.format)) {
    // A typed bitrate saved for MPEG-4 may be too high for H.264.
    out.error = kBitrateRangeMessage;
    return out;
  }
  if (sizeText) {
    const ResolutionCheck r = CheckResolutionText(*sizeText);
    if (!r.ok) {
      out.error = r.message;
      return out;
    }
    s.width = r.width;
    s.height = r.height;
  }
  inOut = std::move(s);
  return out;
}

std::string CliUsageText() {
  return "Usage: quillmarsh-cli [options] FILE...\n"
         "Converts video files into movies (and .THM thumbnails) for the PSP.\n"
         "Options change the saved settings for this run only; --save stores them.\n"
         "\n"
         "Video:\n"
         "  --format h264|mpeg4          video format\n"
         "  --size WxH                   picture size, rounded up to multiples of 8,\n"
         "                               at most 320x240 pixels' worth (e.g. 368x208),\n"
         "                               or 480x272 (full screen, PSP firmware 3.30+)\n"
         "  --video-bitrate KBPS         50 or more; at most 768 for h264\n"
         "  --fps same|23.97|25|29.97    output frame rate\n"
         "  --passes 1|2                 one pass, or two for a steadier quality\n"
         "  --display 4:3|16:9           shape of the PSP's picture\n"
         "  --source 4:3|16:9|1.85:1|2.35:1|auto\n"
         "                               shape of the input picture (auto: its own)\n"
         "  --deinterlace auto|on|off    weave interlaced fields into whole pictures\n"
         "                               (auto: when the frames say they are interlaced)\n"
         "  --subtitles off|forced|LANG|N|FILE\n"
         "                               subtitles burnt into the picture: a forced\n"
         "                               track, a language, a track number, or a\n"
         "                               .srt/.ass/.ssa/.vtt file\n"
         "  --quality 0-6                encoder effort, mpeg4 only (None .. Ultra High)\n"
         "  --flip, --no-flip            turn the picture upside down, or not\n"
         "Audio:\n"
         "  --audio-bitrate KBPS         32, 48, 64, 96, 128 or 160\n"
         "  --channels 1|2               mono or stereo\n"
         "  --samplerate same|24000|32000|44100|48000\n"
         "  --audio-lang LANG            sound track in this language (eng, fre, de ...)\n"
         "  --audio-track N              the Nth sound track\n"
         "Output:\n"
         "  --output-folder DIR          movies go to DIR/100MNV01 (mpeg4) or\n"
         "                               DIR/100ANV01 (h264)\n"
         "  --copy-to-psp MOUNTPATH      copy the converted files onto the mounted PSP\n"
         "  --title TEXT                 the movie's title on the PSP (one file only;\n"
         "                               default: the file's own title, else its name)\n"
         "  --save                       store the settings in settings.ini\n"
         "Other:\n"
         "  -h, --help                   show this text\n"
         "  --version                    show the version\n"
         "\n"
         "Settings are read from $QUILLMARSH_SETTINGS, else settings.ini beside the\n"
         "program when that folder is writable, else ~/.config/quillmarsh/settings.ini.\n";
}

std::string CliVersionText() {
  return "quillmarsh-cli " QM_VERSION "\n";
}

}  // namespace qm
