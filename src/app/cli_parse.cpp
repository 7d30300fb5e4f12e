// The command-line reader: walks the arguments over the option table, then checks the
// values that depend on each other the way the settings dialog's OK does.
#include <string_view>
#include <utility>

#include "app/cli_options.h"
#include "settings/setting_rules.h"

namespace qm {
namespace {

// Joins names the way a sentence lists them: "a", "a or b", "a, b or c"; --fps gives "same, 23.97,
// 25 or 29.97".
std::string ChoiceList(std::span<const CliChoice> choices) {
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
    list += choices[i].name;
  }
  return list;
}

// Used for rows with a field and no apply: the first choice with the exact name has its value
// written through the member pointer.
std::string StoreChoice(const CliOption& option, std::string_view value, ConversionSettings& s) {
  for (const CliChoice& c : option.choices) {
    if (c.name == value) {
      s.*option.field = c.value;
      return {};
    }
  }
  // A row's own expected text wins over the generated list.
  const std::string expected =
      option.expected.empty() ? ChoiceList(option.choices) : std::string(option.expected);
  return CliInvalidValue(option.name, value, expected);
}

// Linear search, exact match only, so a prefix such as "--form" is an unknown option.
const CliOption* FindOption(std::string_view name) {
  for (const CliOption& o : CliOptionTable()) {
    if (o.name == name || (!o.alias.empty() && o.alias == name)) return &o;
  }
  return nullptr;
}

// The values checked only once every option is read; an error message or empty.
std::string CheckDeferred(const CliParseState& p, VideoCodec storedCodec, ConversionSettings& s) {
  if (p.bitrateText) {
    // Judged against s.codec, the format after every option, not the stored one.
    const BitrateCheck r = CheckVideoBitrateText(*p.bitrateText, s.codec);
    if (!r.ok) return r.message;
    s.videoBitrate = r.videoBitrate;
  } else if (s.codec != storedCodec && s.videoBitrate >= kMinTypedBitrateKbps &&
             !IsTypedBitrateAllowed(s.videoBitrate, s.codec)) {
    return kBitrateRangeMessage;  // a typed bitrate saved for MPEG-4 may be too high for H.264
  }
  // The size is checked after the bitrate, so when both are wrong only the bitrate's message is
  // returned.
  if (p.sizeText) {
    const ResolutionCheck r = CheckResolutionText(*p.sizeText);
    if (!r.ok) return r.message;
    s.width = r.width;
    s.height = r.height;
  }
  return {};
}

}  // namespace

CliOptions ParseCliOptions(int argc, const char* const* argv, ConversionSettings& inOut) {
  CliOptions out;
  // Works on a copy, and inOut is replaced only once every check has passed, so any refusal leaves
  // the loaded settings as they were.
  ConversionSettings s = inOut;
  // Kept to tell whether --format changed the codec, which decides whether a saved bitrate must be
  // checked again.
  const VideoCodec storedCodec = s.codec;
  CliParseState state{s, out, std::nullopt, std::nullopt};
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    // A null argv entry becomes empty text, which then counts as a file name.
    const std::string_view arg = argv[i] ? argv[i] : "";
    // A lone "-" and anything not starting with '-' are files, and after "--" every argument is a
    // file.
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      out.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Split at the first '=', so "--title=a=b" gives the title "a=b".
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const CliOption* known = FindOption(name);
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
        // The next argument becomes the value unless it starts with "--", so "-h" or "-5" can
        // still be taken as a value.
        value = argv[++i];
      }
      // Also refuses "--title=" with nothing after the '='.
      if (value.empty()) {
        out.error = "Missing value for " + std::string(name);
        return out;
      }
    } else if (eq != std::string_view::npos) {
      out.error = "Option " + std::string(name) + " takes no value";
      return out;
    }
    // Rows with an apply do their own checks, and the rest go through StoreChoice; the first
    // refusal ends the parse.
    out.error = known->apply ? known->apply(*known, value, state) : StoreChoice(*known, value, s);
    if (!out.error.empty()) return out;
    if (out.help || out.version) return out;  // nothing else is done; settings untouched
  }

  // Checked after all arguments, so --title may come before or after its file.
  if (!out.title.empty() && out.files.size() != 1) {
    out.error = "--title names one movie: give exactly one file with it";
    return out;
  }
  out.error = CheckDeferred(state, storedCodec, s);
  if (out.error.empty()) inOut = std::move(s);
  return out;
}

}  // namespace qm
