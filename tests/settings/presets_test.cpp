/*
 * Tests the preset store. LoadPresets lists two built-in presets first, then user presets read
 * from .ini files in root_/presets. SavePreset writes one such file named after the preset and
 * explains a refusal in its error string. ApplyPreset copies a preset's values onto the current
 * settings, MatchingPresetName names the preset the settings equal, and DeletePreset removes a
 * user preset's file.
 */
#include "settings/presets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/setting_rules.h"
#include "settings_test_env.h"

namespace qm {
namespace {

class PresetsTest : public test::SettingsEnvTest {
 protected:
  // Returns a pointer into the given vector, or nullptr when no name matches exactly, with case
  // counted.
  const Preset* find(const std::vector<Preset>& presets, const std::string& name) {
    for (const Preset& p : presets) {
      if (p.name == name) return &p;
    }
    return nullptr;
  }
};

// Each built-in must pass IsPictureSizeAllowed and CheckVideoBitrate, the same checks that apply
// to values a user enters.
TEST_F(PresetsTest, BuiltInPresetsForEveryPspAndForTheFullScreen) {
  const std::vector<Preset> presets = LoadPresets();
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, "PSP, any firmware (368×208)");
  EXPECT_EQ(presets[1].name, "PSP full screen, firmware 3.30+ (480×272)");
  for (const Preset& p : presets) {
    EXPECT_TRUE(p.builtIn);
    EXPECT_TRUE(IsPictureSizeAllowed(p.values.width, p.values.height)) << p.name;
    EXPECT_TRUE(CheckVideoBitrate(p.values.videoBitrate, "", p.values.codec).ok) << p.name;
  }
  EXPECT_EQ(presets[0].values.codec, VideoCodec::Mpeg4);
  EXPECT_EQ(presets[1].values.width, 480);
  EXPECT_EQ(presets[1].values.height, 272);
  // Fresh settings are the first preset.
  EXPECT_EQ(MatchingPresetName(ConversionSettings{}, presets), presets[0].name);
}

// A user preset is written as root_/presets/<name>.ini and is listed after the built-ins with
// builtIn false.
TEST_F(PresetsTest, SavedAppliedAndDeletedKeepingTheUsersOwnFields) {
  ConversionSettings mine;
  mine.codec = VideoCodec::H264;
  mine.videoBitrate = 300;
  mine.width = 320;
  mine.height = 176;
  mine.audioBitrate = 2;
  mine.subtitles = "eng";
  mine.outputFolder = "/films/psp/";
  std::string error;
  ASSERT_TRUE(SavePreset("Night trains", mine, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/presets/Night trains.ini"));

  const std::vector<Preset> presets = LoadPresets();
  ASSERT_EQ(presets.size(), 3u);
  const Preset* saved = find(presets, "Night trains");
  ASSERT_NE(saved, nullptr);
  EXPECT_FALSE(saved->builtIn);

  ConversionSettings current;
  current.outputFolder = "/home/u/Videos/";
  current.pspDriver = "/media/u/PSP";
  current.parallelJobs = 3;
  // ApplyPreset takes the encoding fields from the preset but keeps outputFolder, pspDriver and
  // parallelJobs from current.
  const ConversionSettings applied = ApplyPreset(current, *saved);
  EXPECT_EQ(applied.codec, VideoCodec::H264);
  EXPECT_EQ(applied.videoBitrate, 300);
  EXPECT_EQ(applied.width, 320);
  EXPECT_EQ(applied.audioBitrate, 2);
  EXPECT_EQ(applied.subtitles, "eng");
  EXPECT_EQ(applied.outputFolder, "/home/u/Videos/");  // the user's, not the preset's
  EXPECT_EQ(applied.pspDriver, "/media/u/PSP");
  EXPECT_EQ(applied.parallelJobs, 3);
  // Matching ignores those kept fields: applied still matches even though its folder differs from
  // the one saved in mine.
  EXPECT_EQ(MatchingPresetName(applied, presets), "Night trains");
  ConversionSettings changed = applied;
  // Changing a single compared field, here flip, breaks the match and gives an empty name.
  changed.flip = 1;
  EXPECT_EQ(MatchingPresetName(changed, presets), "");

  // Saved again under the same name: replaced.
  mine.width = 160;
  mine.height = 120;
  ASSERT_TRUE(SavePreset("Night trains", mine, error)) << error;
  EXPECT_EQ(find(LoadPresets(), "Night trains")->values.width, 160);

  // The second delete fails because the file is already gone, and a built-in name is never
  // deletable.
  EXPECT_TRUE(DeletePreset("Night trains"));
  EXPECT_EQ(LoadPresets().size(), 2u);
  EXPECT_FALSE(DeletePreset("Night trains"));
  EXPECT_FALSE(DeletePreset(kAnyFirmwarePresetName));
}

// Refused names: an empty or all-space name, more than 64 characters, a built-in name in any
// letter case, a leading dot, or a slash.
TEST_F(PresetsTest, NamesThatCannotBeAPresetAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    const char* problem;
  } cases[] = {
      {"", "A preset needs a name"},
      {"   ", "A preset needs a name"},
      {std::string(65, 'n'), "A preset's name can have at most 64 characters"},
      {"psp, ANY firmware (368×208)", "\"PSP, any firmware (368×208)\" is built in"},
      {"a/b", "A preset's name cannot begin with a dot or hold a slash"},
      {".hidden", "A preset's name cannot begin with a dot or hold a slash"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(SavePreset(c.name, ConversionSettings{}, error)) << c.name;
    EXPECT_EQ(error, c.problem) << c.name;
  }
  // The refused name a/b must not leave a folder behind under presets.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/presets/a"));
}

// Presets are files a user may edit or copy by hand: missing keys take their defaults,
// nonsense is put back, and a copy under a new name is a new preset.
TEST_F(PresetsTest, HandEditedPresetFilesAreReadSafely) {
  // Small names only three keys, so every other field, its audio settings included, takes the
  // default.
  std::filesystem::create_directories(root_ + "/presets");
  test::WriteWholeFile(root_ + "/presets/Small.ini",
                       "[PSPVideoSettings]\nWidth=160\nHeight=120\nFormat=0\n");
  test::WriteWholeFile(root_ + "/presets/Broken.ini",
                       "[PSPVideoSettings]\nWidth=-5\nHeight=99999\nBitrate=20\nFramerate=40\n"
                       "garbage line\n[PSPAudioSettings]\nChannels=9\n");
  // A file without the .ini extension is not listed as a preset.
  test::WriteWholeFile(root_ + "/presets/notes.txt", "not a preset");
  const std::vector<Preset> presets = LoadPresets();
  // The expected order puts Broken before Small even though Small was written first.
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(presets[2].name, "Broken");
  EXPECT_EQ(presets[3].name, "Small");
  const ConversionSettings defaults;
  EXPECT_EQ(presets[3].values.width, 160);
  // Format=0 reads as H.264 in a preset file, just as in the settings file.
  EXPECT_EQ(presets[3].values.codec, VideoCodec::H264);
  EXPECT_EQ(presets[3].values.audioBitrate, defaults.audioBitrate);
  // Out-of-range values for Width, Height, Bitrate, Framerate and Channels are each reset to the
  // default, and the garbage line is skipped.
  const ConversionSettings& broken = presets[2].values;
  EXPECT_EQ(broken.width, defaults.width);
  EXPECT_EQ(broken.height, defaults.height);
  EXPECT_EQ(broken.videoBitrate, defaults.videoBitrate);
  EXPECT_EQ(broken.framerate, defaults.framerate);
  EXPECT_EQ(broken.channels, defaults.channels);
}

}  // namespace
}  // namespace qm
