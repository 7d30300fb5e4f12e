/*
 * Tests how conversion settings are read from the settings file, checked, and written back, and
 * which output folders loading creates. The fixture builds on SettingsEnvTest, whose home_, root_
 * and iniPath_ give the home folder, the folder holding home and settings.ini, and the settings
 * file itself. Save tests compare the written file byte for byte and check that foreign sections,
 * comments, CRLF line ends, byte-order marks and file modes are handled. ClampTest loads
 * hand-edited lines and compares every field with a default struct changed by With.
 */
#include "settings/conversion_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "settings/ini_file.h"
#include "settings/user_folders.h"
#include "settings_test_env.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

class ConversionSettingsTest : public test::SettingsEnvTest {
 protected:
  // Returns a fresh struct read from disk on each call, so a test can save and then load again to
  // check a round trip.
  ConversionSettings load() {
    ConversionSettings s;
    s.shutdown = 1;  // whatever the caller had must not leak through
    s.outputFolder = "stale";
    LoadSettings(s);
    return s;
  }
};

// Pins the default of every field when no settings file exists. The folder lies under
// home_/Documents, and loading makes both its 100MNV01 and 100ANV01 subfolders.
TEST_F(ConversionSettingsTest, DefaultsWithoutAFileAndTheOutputFolderIsCreated) {
  const ConversionSettings s = load();
  EXPECT_EQ(s.codec, VideoCodec::Mpeg4);
  EXPECT_EQ(s.videoBitrate, 5);
  EXPECT_EQ(s.framerate, 0);
  EXPECT_EQ(s.width, 368);
  EXPECT_EQ(s.height, 208);
  EXPECT_EQ(s.multipass, 0);
  EXPECT_EQ(s.displayAspectRatio, 1);
  EXPECT_EQ(s.sourceAspectRatio, 4) << "a new settings file takes the picture's own shape";
  EXPECT_EQ(s.quality, 5);
  EXPECT_EQ(s.flip, 0);
  EXPECT_EQ(s.audioBitrate, 4);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.samplerate, 0);
  EXPECT_EQ(s.shutdown, 0);
  EXPECT_EQ(s.pspDriver, "");
  EXPECT_EQ(s.deinterlace, 0);
  EXPECT_EQ(s.audioLanguage, "");
  EXPECT_EQ(s.subtitles, "forced");
  EXPECT_EQ(s.subtitleCharset, "") << "the code page of the system's language";
  EXPECT_EQ(s.outputFolder, home_ + "/Documents/My PSP Video/");
  EXPECT_TRUE(fs::is_directory(s.outputFolder + "100MNV01"));
  EXPECT_TRUE(fs::is_directory(s.outputFolder + "100ANV01"));
  EXPECT_FALSE(fs::exists(iniPath_)) << "loading alone writes nothing";
}

// The command line reads the settings and makes only the folder its run writes to.
TEST_F(ConversionSettingsTest, ReadingAloneMakesNoFolder) {
  // ReadSettings gives the same default folder as LoadSettings but creates nothing on disk, not
  // even Documents.
  ConversionSettings s;
  ReadSettings(s);
  EXPECT_EQ(s.outputFolder, home_ + "/Documents/My PSP Video/");
  EXPECT_FALSE(fs::exists(home_ + "/Documents"));
  // Only the H.264 subfolder, 100ANV01, is created; no 100MNV01 appears next to it.
  ASSERT_TRUE(PrepareOutputSubfolder(s.outputFolder, VideoCodec::H264));
  EXPECT_EQ(test::FolderEntries(s.outputFolder), std::vector<std::string>{"100ANV01"});
}

// The Documents path comes from the XDG_DOCUMENTS_DIR line of user-dirs.dirs in XDG_CONFIG_HOME,
// with $HOME replaced by home_. The comment line and the desktop line must be skipped.
TEST_F(ConversionSettingsTest, DocumentsFolderComesFromUserDirsInTheConfigFolder) {
  const std::string config = root_ + "/config";
  fs::create_directories(config);
  test::EnvVar configVar("XDG_CONFIG_HOME", config);
  WriteWholeFile(config + "/user-dirs.dirs",
                 "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                 "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
  // The ~/.config copy must not be used while XDG_CONFIG_HOME says otherwise.
  WriteWholeFile(home_ + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n");
  const ConversionSettings s = load();
  EXPECT_EQ(s.outputFolder, home_ + "/Papiere/My PSP Video/");
  // Loading a non-default Documents folder still creates the codec subfolders there.
  EXPECT_TRUE(fs::is_directory(s.outputFolder + "100ANV01"));
}

// A stored folder with no trailing slash gets one added before it is used and before the
// subfolders are made inside it.
TEST_F(ConversionSettingsTest, StoredFolderGetsItsSlashAndSubfolders) {
  const std::string folder = root_ + "/out/psp";
  WriteWholeFile(iniPath_, "[PSPOutputFolder]\nOutputFolder=" + folder + "\n");
  const ConversionSettings s = load();
  EXPECT_EQ(s.outputFolder, folder + "/");
  EXPECT_TRUE(fs::is_directory(folder + "/100MNV01"));
  EXPECT_TRUE(fs::is_directory(folder + "/100ANV01"));
}

TEST_F(ConversionSettingsTest, RelativeStoredFolderFallsBackToTheDocumentsFolder) {
  // The stored value does not begin with a slash, so it is not an absolute path here and is
  // ignored.
  WriteWholeFile(iniPath_, "[PSPOutputFolder]\nOutputFolder=C:\\Videos\\\n");
  EXPECT_EQ(load().outputFolder, home_ + "/Documents/My PSP Video/");
}

// Every stored key is read, but Shutdown=1 in the file still loads as 0. Format=0 reads as H.264.
TEST_F(ConversionSettingsTest, StoredValuesAreReadAndShutdownIsForcedOff) {
  WriteWholeFile(iniPath_,
                 "[PSPVideoSettings]\nFormat=0\nBitrate=300\nFramerate=2\nMultipass=1\n"
                 "DisplayAspectRatio=0\nSourceAspectRatio=3\nQuality=2\nWidth=320\n"
                 "Height=240\nFlip=1\n"
                 "[PSPAudioSettings]\nBitrate=1\nChannels=1\nSamplerate=3\n"
                 "[OtherSettings]\nShutdown=1\nPSPDriver=/media/me/PSP\n");
  const ConversionSettings s = load();
  EXPECT_EQ(s.codec, VideoCodec::H264);
  EXPECT_EQ(s.videoBitrate, 300);
  EXPECT_EQ(s.framerate, 2);
  EXPECT_EQ(s.multipass, 1);
  EXPECT_EQ(s.displayAspectRatio, 0);
  EXPECT_EQ(s.sourceAspectRatio, 3);
  EXPECT_EQ(s.quality, 2);
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 240);
  EXPECT_EQ(s.flip, 1);
  EXPECT_EQ(s.audioBitrate, 1);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.samplerate, 3);
  EXPECT_EQ(s.shutdown, 0);
  EXPECT_EQ(s.pspDriver, "/media/me/PSP");
  // A file written before the stream choices existed reads them as their defaults.
  EXPECT_EQ(s.deinterlace, 0);
  EXPECT_EQ(s.audioLanguage, "");
  EXPECT_EQ(s.subtitles, "forced");
  EXPECT_EQ(s.inverseTelecine, 0);
}

// Only the fields set here differ from the defaults. The expected text fixes the section order,
// the key order inside each section, and that Deinterlace, Subtitles, SubtitleCharset,
// InverseTelecine, AudioLanguage and ParallelJobs are written. Shutdown=1 is written even though
// loading ignores it.
TEST_F(ConversionSettingsTest, SaveWritesEveryKeyInOrder) {
  ConversionSettings s;
  s.codec = VideoCodec::H264;
  s.videoBitrate = 300;
  s.framerate = 3;
  s.width = 320;
  s.height = 176;
  s.shutdown = 1;
  s.outputFolder = "/data/psp/";
  s.pspDriver = "/media/PSP";
  s.deinterlace = 2;
  s.audioLanguage = "fre";
  s.subtitles = "/data/film.srt";
  s.subtitleCharset = "CP1251";
  s.parallelJobs = 3;
  s.inverseTelecine = 2;
  ASSERT_TRUE(SaveSettings(s));
  EXPECT_EQ(ReadWholeFile(iniPath_),
            "[PSPVideoSettings]\n"
            "Format=0\n"
            "Bitrate=300\n"
            "Framerate=3\n"
            "Multipass=0\n"
            "DisplayAspectRatio=1\n"
            "SourceAspectRatio=4\n"
            "Quality=5\n"
            "Width=320\n"
            "Height=176\n"
            "Flip=0\n"
            "Deinterlace=2\n"
            "Subtitles=/data/film.srt\n"
            "SubtitleCharset=CP1251\n"
            "InverseTelecine=2\n"
            "[PSPAudioSettings]\n"
            "Bitrate=4\n"
            "Channels=2\n"
            "Samplerate=0\n"
            "AudioLanguage=fre\n"
            "[OtherSettings]\n"
            "Shutdown=1\n"
            "PSPDriver=/media/PSP\n"
            "ParallelJobs=3\n"
            "[PSPOutputFolder]\n"
            "OutputFolder=/data/psp/\n");
}

// Section and key names match without regard to case. The lowercase [pspvideosettings] and format
// are therefore updated in place, not duplicated, and a new key such as Bitrate is appended at the
// end of that section.
TEST_F(ConversionSettingsTest, SaveKeepsForeignContentAndRoundTrips) {
  WriteWholeFile(iniPath_,
                 "; my notes\n[pspvideosettings]\nformat=1\nMyOwnKey=keep\n[Extra]\nA=B\n");
  ConversionSettings s = load();
  s.codec = VideoCodec::H264;
  s.videoBitrate = 7;
  s.outputFolder = root_ + "/movies/";
  ASSERT_TRUE(SaveSettings(s));
  const std::string text = ReadWholeFile(iniPath_);
  EXPECT_EQ(text.rfind("; my notes\n[pspvideosettings]\nformat=0\nMyOwnKey=keep\nBitrate=7\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("[Extra]\nA=B\n"), std::string::npos);
  // Sorted so the comparison does not depend on the order of the directory listing.
  std::vector<std::string> entries = test::FolderEntries(root_);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"home", "settings.ini"})) << "no temporaries left";

  // After reloading, the saved values replace the file's original format=1.
  const ConversionSettings again = load();
  EXPECT_EQ(again.codec, VideoCodec::H264);
  EXPECT_EQ(again.videoBitrate, 7);
  EXPECT_EQ(again.outputFolder, root_ + "/movies/");
}

// As a Windows editor saves it: a byte-order mark before the first section, CRLF lines.
TEST_F(ConversionSettingsTest, AByteOrderMarkHidesNoSectionAndASaveAddsNone) {
  // The mark must not hide [PSPVideoSettings]: Format, Width and Height are read from the CRLF
  // lines under it, and Channels from the next section.
  WriteWholeFile(iniPath_,
                 "\xEF\xBB\xBF[PSPVideoSettings]\r\nFormat=0\r\nWidth=480\r\nHeight=272\r\n"
                 "[PSPAudioSettings]\r\nChannels=1\r\n");
  ConversionSettings s = load();
  EXPECT_EQ(s.codec, VideoCodec::H264);
  EXPECT_EQ(s.width, 480);
  EXPECT_EQ(s.height, 272);
  EXPECT_EQ(s.channels, 1);
  ASSERT_TRUE(SaveSettings(s));
  const std::string text = ReadWholeFile(iniPath_);
  // The rewritten file starts directly with the section, without the mark, and keeps CRLF on the
  // lines it already had.
  EXPECT_EQ(text.rfind("[PSPVideoSettings]\r\nFormat=0\r\nWidth=480\r\nHeight=272\r\n", 0), 0u)
      << "no mark written back: " << text;
  // Each of the four sections appears exactly once. A save that missed the marked section would
  // add a second [PSPVideoSettings].
  for (const char* section :
       {"[PSPVideoSettings]", "[PSPAudioSettings]", "[OtherSettings]", "[PSPOutputFolder]"}) {
    const size_t first = text.find(section);
    EXPECT_NE(first, std::string::npos) << section;
    EXPECT_EQ(text.find(section, first + 1), std::string::npos) << section << " twice:\n" << text;
  }
  const ConversionSettings again = load();
  EXPECT_EQ(again.codec, VideoCodec::H264);
  EXPECT_EQ(again.width, 480);
}

TEST_F(ConversionSettingsTest, SaveCreatesTheConfigFolderWhenNeeded) {
  // QUILLMARSH_SETTINGS points the settings file into folders that do not exist yet, and the save
  // must create them.
  test::EnvVar override("QUILLMARSH_SETTINGS", root_ + "/cfg/quillmarsh/settings.ini");
  ASSERT_TRUE(SaveSettings(ConversionSettings{}));
  EXPECT_TRUE(fs::is_regular_file(root_ + "/cfg/quillmarsh/settings.ini"));
}

// A settings.ini made read-only keeps its content and its mode, also for root (whom
// access() lets write anything), and the front ends can tell why nothing was saved.
TEST_F(ConversionSettingsTest, SaveLeavesAReadOnlyFileAsItIs) {
  const std::string before = "[PSPVideoSettings]\r\nFormat=0\r\n";
  test::WriteWholeFile(iniPath_, before);
  EXPECT_FALSE(SettingsFileIsReadOnly());
  // Every write bit is removed, and SettingsFileIsReadOnly must report the change.
  fs::permissions(iniPath_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(SettingsFileIsReadOnly());
  ConversionSettings changed;
  changed.codec = VideoCodec::Mpeg4;
  EXPECT_FALSE(SaveSettings(changed));
  // The low-level WriteProfileString refuses as well, not only SaveSettings.
  EXPECT_FALSE(WriteProfileString(iniPath_, "PSPVideoSettings", "Format", "1"));
  EXPECT_EQ(test::ReadWholeFile(iniPath_), before);
  // Masked with perms::all so only the permission bits are compared, and these must still be
  // read-only for all three classes.
  EXPECT_EQ(fs::status(iniPath_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Only home and settings.ini stay in root_.
  EXPECT_EQ(test::FolderEntries(root_).size(), 2u) << "no temporary file left";
}

// Hand-edited values out of range fall back to the field's default; valid neighbours stay.
struct ClampCase {
  const char* lines;  // under [PSPVideoSettings] unless a section is given
  // The whole struct expected after loading: any field not named in lines must equal its default.
  ConversionSettings expected;
};

// Builds an expected value as the defaults plus one edit. Captureless lambdas convert to this
// function pointer, which lets kClampCases stay a plain aggregate array.
ConversionSettings With(void (*edit)(ConversionSettings&)) {
  ConversionSettings s;
  edit(s);
  return s;
}

// Adds gtest's parameter interface to the settings fixture, so each ClampCase runs as its own test
// with its own fixture.
class ClampTest : public ConversionSettingsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, FallsBackToTheDefault) {
  // Lines go after a [PSPVideoSettings] header; a case that begins with its own header moves its
  // keys into that section.
  WriteWholeFile(iniPath_, std::string("[PSPVideoSettings]\n") + GetParam().lines);
  ConversionSettings s = load();
  const ConversionSettings& e = GetParam().expected;
  // Every field except outputFolder and shutdown is compared, so a bad value that also disturbs a
  // neighbouring field is caught.
  EXPECT_EQ(s.codec, e.codec);
  EXPECT_EQ(s.videoBitrate, e.videoBitrate);
  EXPECT_EQ(s.framerate, e.framerate);
  EXPECT_EQ(s.width, e.width);
  EXPECT_EQ(s.height, e.height);
  EXPECT_EQ(s.multipass, e.multipass);
  EXPECT_EQ(s.displayAspectRatio, e.displayAspectRatio);
  EXPECT_EQ(s.sourceAspectRatio, e.sourceAspectRatio);
  EXPECT_EQ(s.quality, e.quality);
  EXPECT_EQ(s.flip, e.flip);
  EXPECT_EQ(s.audioBitrate, e.audioBitrate);
  EXPECT_EQ(s.channels, e.channels);
  EXPECT_EQ(s.samplerate, e.samplerate);
  EXPECT_EQ(s.pspDriver, e.pspDriver);
  EXPECT_EQ(s.deinterlace, e.deinterlace);
  EXPECT_EQ(s.audioLanguage, e.audioLanguage);
  EXPECT_EQ(s.subtitles, e.subtitles);
  EXPECT_EQ(s.subtitleCharset, e.subtitleCharset);
  EXPECT_EQ(s.parallelJobs, e.parallelJobs);
  EXPECT_EQ(s.inverseTelecine, e.inverseTelecine);
}

// Bitrate 9 and 5000 are kept while 10, 49 and -3 fall back. Format=0 with Bitrate=1000 keeps
// H.264 but resets the rate. ParallelJobs=400 is lowered to kMaxParallelJobs instead of reset,
// unlike 0, -2 or text.
const ClampCase kClampCases[] = {
    {"Format=7\n", {}},
    {"Format=-1\n", {}},
    {"Format=2\n", With([](ConversionSettings& s) { s.codec = VideoCodec::H264; })},
    {"Bitrate=10\n", {}},
    {"Bitrate=-3\n", {}},
    {"Bitrate=49\n", {}},
    {"Bitrate=9\n", With([](ConversionSettings& s) { s.videoBitrate = 9; })},
    {"Bitrate=5000\n", With([](ConversionSettings& s) { s.videoBitrate = 5000; })},
    {"Format=0\nBitrate=1000\n", With([](ConversionSettings& s) { s.codec = VideoCodec::H264; })},
    {"Bitrate=99999999999\n", {}},
    {"Framerate=4\n", {}},
    {"Width=0\nHeight=240\n", {}},
    {"Width=-320\nHeight=-240\n", {}},
    {"Width=321\nHeight=240\n", {}},
    {"Width=328\nHeight=240\n", {}},
    {"Width=8\nHeight=9600\n", With([](ConversionSettings& s) {
       // 8 wide by 9600 high is accepted as it stands, while 321 or 328 wide with 240 high falls
       // back to the defaults.
       s.width = 8;
       s.height = 9600;
     })},
    {"Width=65536\nHeight=65536\n", {}},
    {"Width=480\nHeight=272\n", With([](ConversionSettings& s) {
       // 480x272 is kept but 480x280 falls back, so for this width the height is checked too.
       s.width = 480;
       s.height = 272;
     })},
    {"Width=480\nHeight=280\n", {}},
    {"Multipass=2\nFlip=-1\n", {}},
    {"DisplayAspectRatio=2\nSourceAspectRatio=5\n", {}},
    {"SourceAspectRatio=4\n", {}},
    {"SourceAspectRatio=1\n", With([](ConversionSettings& s) { s.sourceAspectRatio = 1; })},
    {"Deinterlace=3\n", {}},
    {"Deinterlace=2\nSubtitles=eng\n", With([](ConversionSettings& s) {
       // Two valid non-default values in one section both survive, and the language code eng is
       // accepted as Subtitles.
       s.deinterlace = 2;
       s.subtitles = "eng";
     })},
    {"Subtitles=a\x01b\n", {}},
    {"SubtitleCharset=ISO-8859-15\n",
     With([](ConversionSettings& s) { s.subtitleCharset = "ISO-8859-15"; })},
    {"SubtitleCharset=no-such-charset\n", {}},
    {"SubtitleCharset=CP1251;rm -rf\n", {}},
    {"InverseTelecine=3\n", {}},
    {"InverseTelecine=-1\n", {}},
    {"InverseTelecine=off\n", {}},
    {"InverseTelecine=2\n", With([](ConversionSettings& s) { s.inverseTelecine = 2; })},
    {"[PSPAudioSettings]\nAudioLanguage=fre\n",
     With([](ConversionSettings& s) { s.audioLanguage = "fre"; })},
    {"[PSPAudioSettings]\nAudioLanguage=waytoolongforanylanguagecodeatallreally\n", {}},
    {"Quality=7\n", {}},
    {"Quality=six\n", {}},
    {"[PSPAudioSettings]\nBitrate=6\nChannels=3\nSamplerate=5\n", {}},
    {"[PSPAudioSettings]\nChannels=0\nSamplerate=-1\n", {}},
    {"[OtherSettings]\nPSPDriver=-1\n", {}},
    {"[OtherSettings]\nPSPDriver=6\n", {}},
    {"[OtherSettings]\nParallelJobs=0\n", {}},
    {"[OtherSettings]\nParallelJobs=-2\n", {}},
    {"[OtherSettings]\nParallelJobs=two\n", {}},
    {"[OtherSettings]\nParallelJobs=4\n", With([](ConversionSettings& s) { s.parallelJobs = 4; })},
    {"[OtherSettings]\nParallelJobs=400\n",
     With([](ConversionSettings& s) { s.parallelJobs = kMaxParallelJobs; })},
};

// Each generated test name starts with HandEdited, followed by the case index.
INSTANTIATE_TEST_SUITE_P(HandEdited, ClampTest, ::testing::ValuesIn(kClampCases));

}  // namespace
}  // namespace qm
