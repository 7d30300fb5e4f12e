/*
 * Builds the preset list from the two built-in records and the .ini files in the presets folder,
 * and saves, deletes and matches presets. Every user preset name passes PresetNameProblem before
 * it becomes a path, both when files are listed and before a save or delete. A preset's record
 * carries only conversion fields: KeepOwnFields resets the four per-user fields to defaults before
 * a save, and copies them from the current settings when a preset is applied or compared.
 */
#include "settings/presets.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "settings/user_folders.h"

namespace qm {
namespace {

constexpr std::string_view kPresetExtension = ".ini";

// The fields a preset does not carry, taken from `from`.
void KeepOwnFields(ConversionSettings& settings, const ConversionSettings& from) {
  // ApplyPreset, MatchingPresetName and SavePreset all depend on this one list of fields a preset
  // leaves alone.
  settings.outputFolder = from.outputFolder;
  settings.pspDriver = from.pspDriver;
  settings.shutdown = from.shutdown;
  settings.parallelJobs = from.parallelJobs;
}

// The name is not checked here; every caller in this file passes a name that PresetNameProblem has
// accepted.
std::string PresetPath(const std::string& name) {
  return PresetFolder() + "/" + name + std::string(kPresetExtension);
}

// Compares byte by byte through tolower, with the cast to unsigned char that tolower needs for
// bytes above 127; a multi-byte character such as the "×" of the built-in names is not folded as a
// character.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<Preset> BuiltInPresets() {
  // Every field not set below keeps its ConversionSettings default.
  Preset anyFirmware{kAnyFirmwarePresetName, ConversionSettings{}, true};
  anyFirmware.values.codec = VideoCodec::Mpeg4;
  anyFirmware.values.videoBitrate = 5;  // 768 kbit/s
  anyFirmware.values.width = 368;
  anyFirmware.values.height = 208;
  Preset fullScreen{kFullScreenPresetName, ConversionSettings{}, true};
  fullScreen.values.codec = VideoCodec::H264;
  fullScreen.values.videoBitrate = 5;
  fullScreen.values.width = 480;
  fullScreen.values.height = 272;
  return {anyFirmware, fullScreen};
}

std::string PresetFolder() {
  const std::string settings = SettingsFilePath();
  // With no slash in the settings path, the folder is the current one: "settings.ini" gives
  // "./presets".
  const size_t slash = settings.rfind('/');
  return (slash == std::string::npos ? std::string(".") : settings.substr(0, slash)) + "/presets";
}

std::vector<Preset> LoadPresets() {
  std::vector<Preset> presets = BuiltInPresets();
  std::vector<std::string> names;
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  // A folder that cannot be opened leaves dir empty, so the loop never runs and only the built-in
  // presets are returned.
  const std::unique_ptr<DIR, DirCloser> dir(opendir(PresetFolder().c_str()));
  while (dir) {
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    std::string file = entry->d_name;
    // Only names longer than ".ini" count, so a file called just ".ini" is skipped; the suffix
    // match is case sensitive, so "x.INI" is skipped too.
    if (file.size() <= kPresetExtension.size() || !file.ends_with(kPresetExtension)) continue;
    std::string name = file.substr(0, file.size() - kPresetExtension.size());
    // A file named like a built-in preset (made by hand) does not hide the built-in one.
    if (PresetNameProblem(name).empty()) names.push_back(std::move(name));
  }
  // std::sort on std::string orders by byte value, so "Zoom" comes before "anime".
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    Preset preset{std::move(name), ConversionSettings{}, false};
    // The read's result is not looked at; preset.values starts from the defaults, so a failed read
    // still yields a preset.
    ReadSettingsFile(PresetPath(preset.name), preset.values);
    presets.push_back(std::move(preset));
  }
  return presets;
}

ConversionSettings ApplyPreset(const ConversionSettings& current, const Preset& preset) {
  // Starts from the preset's whole record, then overwrites the four own fields with those of
  // current.
  ConversionSettings result = preset.values;
  KeepOwnFields(result, current);
  return result;
}

std::string MatchingPresetName(const ConversionSettings& settings,
                               const std::vector<Preset>& presets) {
  for (const Preset& preset : presets) {
    // Since the own fields come from settings itself, the result equals settings exactly when
    // every conversion field already matches; the first such preset wins, so a built-in is named
    // before a user preset with the same values.
    if (ApplyPreset(settings, preset) == settings) return preset.name;
  }
  return {};
}

std::string PresetNameProblem(std::string_view name) {
  // A name of only spaces and tabs counts as empty.
  if (name.empty() || name.find_first_not_of(" \t") == std::string_view::npos) {
    return "A preset needs a name";
  }
  // The limit counts bytes, so a name with multi-byte UTF-8 characters reaches it with fewer than
  // 64 characters.
  if (name.size() > kMaxPresetNameBytes) {
    return "A preset's name can have at most " + std::to_string(kMaxPresetNameBytes) +
           " characters";
  }
  // The comparison ignores ASCII case, so "psp, ANY firmware (368×208)" is refused as well.
  for (const Preset& builtIn : BuiltInPresets()) {
    if (EqualsIgnoringCase(name, builtIn.name)) return "\"" + builtIn.name + "\" is built in";
  }
  // The name becomes a file name inside the presets folder: a leading dot, a slash or a control
  // character is refused here.
  if (name.front() == '.' || name.find('/') != std::string_view::npos ||
      std::any_of(name.begin(), name.end(), [](char c) { return c >= 0 && c < ' '; })) {
    return "A preset's name cannot begin with a dot or hold a slash";
  }
  return {};
}

bool SavePreset(const std::string& name, const ConversionSettings& settings, std::string& error) {
  error = PresetNameProblem(name);
  if (!error.empty()) return false;
  ConversionSettings values = settings;
  // Resetting the own fields to their defaults keeps the output folder and the other per-user
  // choices out of the preset file.
  KeepOwnFields(values, ConversionSettings{});
  if (!MakeFolders(PresetFolder())) {
    error = "The folder " + PresetFolder() + " cannot be created";
    return false;
  }
  const std::string path = PresetPath(name);
  // Written whole, so that no key of an earlier preset of this name is left over.
  unlink(path.c_str());
  if (!WriteSettingsFile(path, values)) {
    error = "The preset cannot be saved in " + path;
    return false;
  }
  return true;
}

bool DeletePreset(const std::string& name) {
  // The name check means a built-in name or a path with a slash is never unlinked; a preset with
  // no file makes unlink fail and gives false.
  if (!PresetNameProblem(name).empty()) return false;
  return unlink(PresetPath(name).c_str()) == 0;
}

}  // namespace qm
