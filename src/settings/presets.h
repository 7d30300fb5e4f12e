// Named sets of conversion settings: two built in for the two kinds of PSP, and the
// user's own, each kept as a file of settings.ini's format in the "presets" folder beside
// settings.ini (<name>.ini; a copy of such a file under another name is another preset).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/conversion_settings.h"

namespace qm {

inline constexpr const char* kAnyFirmwarePresetName = "PSP, any firmware (368×208)";
inline constexpr const char* kFullScreenPresetName = "PSP full screen, firmware 3.30+ (480×272)";
inline constexpr size_t kMaxPresetNameBytes = 64;

struct Preset {
  std::string name;
  ConversionSettings values;  // only the conversion's fields count (see ApplyPreset)
  bool builtIn = false;
};

// The two built-in presets: every PSP plays MPEG-4 at 368 x 208; firmware 3.30 and later
// play H.264 at the full screen's 480 x 272.
std::vector<Preset> BuiltInPresets();

// The folder of the user's presets: "presets" beside the settings.ini in use.
std::string PresetFolder();

// The built-in presets, then the user's in the order of their names. A file that cannot
// be read or holds values out of range still gives a preset: missing keys take their
// defaults, values out of range are put back as when settings.ini is loaded.
std::vector<Preset> LoadPresets();

// `current` with the preset's conversion settings: everything but the output folder, the
// PSP chosen last, the shutdown choice and the files converted at the same time.
ConversionSettings ApplyPreset(const ConversionSettings& current, const Preset& preset);

// The name of the first preset whose conversion settings `settings` has, or "" when none.
std::string MatchingPresetName(const ConversionSettings& settings,
                               const std::vector<Preset>& presets);

// Why `name` cannot name a user preset ("" when it can): empty, too long, a built-in
// name, or not usable as a file name.
std::string PresetNameProblem(std::string_view name);

// Saves the conversion settings as the user preset `name` (replacing one of that name).
// False with `error` set when the name is refused or the file cannot be written.
bool SavePreset(const std::string& name, const ConversionSettings& settings, std::string& error);

// Removes the user preset `name`; false when there is no such user preset or it cannot be
// removed. Built-in presets cannot be removed.
bool DeletePreset(const std::string& name);

}  // namespace qm
