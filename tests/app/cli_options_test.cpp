/*
 * Tests ParseCliOptions, which reads a command line into a CliOptions result and writes the chosen
 * values into the ConversionSettings it is given. The cases pin down several rules: each option's
 * stored form, and that a refused line leaves the settings as they were. They also show that
 * bitrate and size checks follow the final format, and that --help and --version stop parsing. The
 * last tests check that the option table, usage text and roff escaping agree with one another.
 */
#include "app/cli_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>

#include "app/cli_docs.h"
#include "settings/setting_rules.h"

namespace qm {
namespace {

// Puts the program name in argv[0], as a real command line has it, so args holds only the options
// and files.
CliOptions Parse(std::initializer_list<const char*> args, ConversionSettings& s) {
  std::vector<const char*> argv{"quillmarsh-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), s);
}

// Fields not listed here, such as parallelJobs, deinterlace or subtitles, are not compared, so a
// change to them would pass these checks.
bool SameSettings(const ConversionSettings& a, const ConversionSettings& b) {
  return a.codec == b.codec && a.videoBitrate == b.videoBitrate && a.framerate == b.framerate &&
         a.width == b.width && a.height == b.height && a.multipass == b.multipass &&
         a.displayAspectRatio == b.displayAspectRatio &&
         a.sourceAspectRatio == b.sourceAspectRatio && a.quality == b.quality && a.flip == b.flip &&
         a.audioBitrate == b.audioBitrate && a.channels == b.channels &&
         a.samplerate == b.samplerate && a.shutdown == b.shutdown &&
         a.outputFolder == b.outputFolder && a.pspDriver == b.pspDriver;
}

// Covers files both before and after the options, and values given both as the next word and after
// '='.
TEST(CliOptionsTest, EveryOptionLandsInItsField) {
  ConversionSettings s;
  // A value set beforehand, so the test shows that --output-folder replaces it.
  s.outputFolder = "/keep/";
  const CliOptions o = Parse({"a.avi",
                              "--format",
                              "h264",
                              "--size=100x100",
                              "--video-bitrate",
                              "300",
                              "--fps",
                              "29.97",
                              "--passes",
                              "2",
                              "--display",
                              "4:3",
                              "--source=2.35:1",
                              "--quality",
                              "0",
                              "--flip",
                              "--audio-bitrate",
                              "48",
                              "--channels",
                              "1",
                              "--samplerate",
                              "44100",
                              "--output-folder",
                              "/tmp/psp out",
                              "--save",
                              "--jobs",
                              "3",
                              "--copy-to-psp",
                              "/media/u/PSP/",
                              "b c.mkv"},
                             s);
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.avi", "b c.mkv"}));
  EXPECT_TRUE(o.save);
  EXPECT_FALSE(o.help);
  // The PSP path loses its trailing slash, while the output folder below gains one.
  EXPECT_EQ(o.copyToPsp, "/media/u/PSP");
  EXPECT_EQ(s.codec, VideoCodec::H264);
  // Settings hold stored forms, not the typed text: 100x100 is kept as 104 x 104, 29.97 fps as 3,
  // 2 passes as 1, 4:3 as 0, 2.35:1 as 3, 48 kbit/s as 1 and 44100 Hz as 3.
  EXPECT_EQ(s.width, 104);
  EXPECT_EQ(s.height, 104);
  EXPECT_EQ(s.videoBitrate, 300);
  EXPECT_EQ(s.framerate, 3);
  EXPECT_EQ(s.multipass, 1);
  EXPECT_EQ(s.displayAspectRatio, 0);
  EXPECT_EQ(s.sourceAspectRatio, 3);
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(s.flip, 1);
  EXPECT_EQ(s.audioBitrate, 1);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.samplerate, 3);
  EXPECT_EQ(s.outputFolder, "/tmp/psp out/");
  EXPECT_EQ(s.pspDriver, "/media/u/PSP");
  EXPECT_EQ(s.parallelJobs, 3);
}

TEST(CliOptionsTest, NoOptionsKeepTheSavedSettings) {
  ConversionSettings s;
  s.flip = 1;
  s.videoBitrate = 1000;
  const ConversionSettings before = s;
  // '--' ends the options, so '--flip' and '-x.avi' after it are file names and the saved settings
  // stay unchanged.
  const CliOptions o = Parse({"--", "--flip", "-x.avi"}, s);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.files, (std::vector<std::string>{"--flip", "-x.avi"}));
  EXPECT_TRUE(SameSettings(s, before));
  EXPECT_FALSE(o.save);
  EXPECT_EQ(o.copyToPsp, "");
  // A line with no files is still accepted; --no-flip clears a flip that was saved as 1.
  EXPECT_EQ(Parse({"--no-flip"}, s).error, "");
  EXPECT_EQ(s.flip, 0);
}

// The limit is that of the format in force once the whole line is read. So 1000 followed by
// --format h264 is refused, and a stored 1000 is refused as soon as --format h264 lowers the upper
// limit to 768.
TEST(CliOptionsTest, BitrateFollowsTheDialogRulesForTheFinalFormat) {
  // storedBitrate is in the settings before parsing; bitrate is the value expected afterwards and
  // is checked only when error is empty.
  struct Case {
    std::vector<const char*> args;
    int32_t storedBitrate;
    const char* error;
    int32_t bitrate;
  } cases[] = {
      {{"--video-bitrate", "1000"}, 5, "", 1000},  // MPEG-4 has no upper bound
      {{"--video-bitrate", "1000", "--format", "h264"},
       5,
       "The video bitrate must be between 50 and 768 kbit/s",
       0},
      {{"--format", "h264", "--video-bitrate", "768"}, 5, "", 768},
      {{"--video-bitrate", "49"}, 5, "The video bitrate must be between 50 and 2147483 kbit/s", 0},
      {{"--video-bitrate", "512 kbps"}, 5, "", 2},
      {{"--video-bitrate", "-5"}, 5, "The video bitrate must be between 50 and 2147483 kbit/s", 0},
      {{"--format", "h264"},
       1000,
       "The video bitrate must be between 50 and 768 kbit/s",
       0},  // saved for MPEG-4
      {{"--format", "h264"}, 7, "", 7},
  };
  // Fresh settings each time, so the format is the default MPEG-4 unless --format is given.
  for (const Case& c : cases) {
    ConversionSettings s;
    s.videoBitrate = c.storedBitrate;
    std::vector<const char*> argv{"quillmarsh-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ConversionSettings before = s;
    const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), s);
    SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1]);
    EXPECT_EQ(o.error, c.error);
    // A non-empty expected message means the line is refused; then every compared setting must
    // equal its value from before parsing.
    if (*c.error) {
      EXPECT_TRUE(SameSettings(s, before)) << "a refused command line changes nothing";
    } else {
      EXPECT_EQ(s.videoBitrate, c.bitrate);
    }
  }
}

TEST(CliOptionsTest, RefusesBadValuesWithAClearMessage) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--size", "330x240"}, kResolutionRangeMessage},
      {{"--size", "320"}, kResolutionRangeMessage},
      {{"--size", "-8x-8"}, kResolutionRangeMessage},
      // Full screen is the one size beyond 320 x 240 pixels' worth.
      {{"--size", "488x272"}, kResolutionRangeMessage},
      {{"--size", "480x280"}, kResolutionRangeMessage},
      {{"--size", "272x480"}, kResolutionRangeMessage},
      {{"--title", "Two files", "b.avi"}, "--title names one movie: give exactly one file with it"},
      // As on the dialog's OK: while the bitrate fails, the size is not looked at.
      {{"--size", "330x240", "--video-bitrate", "49"},
       "The video bitrate must be between 50 and 2147483 kbit/s"},
      {{"--format", "divx"}, "Invalid value for --format: 'divx' (expected h264 or mpeg4)"},
      {{"--fps", "30"}, "Invalid value for --fps: '30' (expected same, 23.97, 25 or 29.97)"},
      {{"--passes", "3"}, "Invalid value for --passes: '3' (expected 1 or 2)"},
      {{"--display", "21:9"}, "Invalid value for --display: '21:9' (expected 4:3 or 16:9)"},
      {{"--source", "1:1"},
       "Invalid value for --source: '1:1' (expected 4:3, 16:9, 1.85:1, 2.35:1 or auto)"},
      {{"--quality", "7"}, "Invalid value for --quality: '7' (expected 0 to 6)"},
      {{"--deinterlace", "yes"},
       "Invalid value for --deinterlace: 'yes' (expected auto, on or off)"},
      {{"--ivtc", "film"}, "Invalid value for --ivtc: 'film' (expected auto, on or off)"},
      {{"--audio-lang", "3"},
       "Invalid value for --audio-lang: '3' (expected a language code such as eng)"},
      {{"--audio-track", "0"},
       "Invalid value for --audio-track: '0' (expected a track number from 1)"},
      {{"--subtitles", "/no/such/film.srt"},
       "Invalid value for --subtitles: '/no/such/film.srt' (expected an existing subtitle file)"},
      {{"--subtitles", "en-GB!"},
       "Invalid value for --subtitles: 'en-GB!' (expected off, forced, a language, a track "
       "number or a file)"},
      {{"--subtitle-charset", "klingon-8"},
       "Invalid value for --subtitle-charset: 'klingon-8' (expected auto or a character set "
       "such as CP1252)"},
      {{"--audio-bitrate", "100"},
       "Invalid value for --audio-bitrate: '100' (expected 32, 48, 64, 96, 128 or 160 kbit/s)"},
      {{"--channels", "6"}, "Invalid value for --channels: '6' (expected 1 or 2)"},
      {{"--samplerate", "22050"},
       "Invalid value for --samplerate: '22050' (expected same, 24000, 32000, 44100 or 48000)"},
      {{"--jobs", "0"}, "Invalid value for --jobs: '0' (expected a number of files from 1 to 16)"},
      {{"--jobs", "17"},
       "Invalid value for --jobs: '17' (expected a number of files from 1 to 16)"},
      {{"--jobs", "two"},
       "Invalid value for --jobs: 'two' (expected a number of files from 1 to 16)"},
      {{"--jobs", "-1"},
       "Invalid value for --jobs: '-1' (expected a number of files from 1 to 16)"},
      {{"--size"}, "Missing value for --size"},
      {{"--size", "--flip"}, "Missing value for --size"},
      {{"--output-folder="}, "Missing value for --output-folder"},
      {{"--flip=1"}, "Option --flip takes no value"},
      {{"--bogus"}, "Unknown option: --bogus"},
      {{"-x"}, "Unknown option: -x"},
  };
  // The bad arguments follow a valid --flip and a file, so the final check shows that options read
  // before the error are not applied either.
  for (const Case& c : cases) {
    ConversionSettings s;
    std::vector<const char*> argv{"quillmarsh-cli", "--flip", "in.avi"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), s);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(s.flip, 0) << "settings untouched after " << c.error;
  }
}

// Stored forms: auto shape is 4, off is 2 and on is 1 for both deinterlace and ivtc, and a
// subtitle track number is kept as its text.
TEST(CliOptionsTest, StreamChoicesAndTheAutomaticShape) {
  ConversionSettings s;
  CliOptions o = Parse({"--source", "auto", "--deinterlace", "off", "--ivtc", "off", "--audio-lang",
                        "fre", "--subtitles", "2", "--subtitle-charset", "CP1251", "in.mkv"},
                       s);
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(s.sourceAspectRatio, 4);
  EXPECT_EQ(s.deinterlace, 2);
  EXPECT_EQ(s.inverseTelecine, 2);
  EXPECT_EQ(s.audioLanguage, "fre");
  EXPECT_EQ(s.subtitles, "2");
  EXPECT_EQ(s.subtitleCharset, "CP1251");
  ASSERT_EQ(Parse({"--subtitle-charset", "auto", "in.mkv"}, s).error, "");
  EXPECT_EQ(s.subtitleCharset, "") << "auto: the system language's code page";

  // The track number replaces a language given before it.
  const std::string srt = std::filesystem::temp_directory_path() / "qm-cli-options-test.srt";
  {
    // An empty file is enough, since the parser only needs the subtitle file to exist.
    std::FILE* f = std::fopen(srt.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  const std::string cwd = std::filesystem::current_path();
  // The file is named relatively, so the working folder moves to where it lies. It is restored
  // straight after parsing, before any ASSERT can return early and leave it changed.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  o = Parse({"--deinterlace", "on", "--ivtc", "on", "--audio-track", "3", "--subtitles",
             "qm-cli-options-test.srt"},
            s);
  std::filesystem::current_path(cwd);
  std::filesystem::remove(srt);
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(s.deinterlace, 1);
  EXPECT_EQ(s.inverseTelecine, 1);
  // s still holds "fre" from the first parse; the track number takes its place as the text "3".
  EXPECT_EQ(s.audioLanguage, "3");
  EXPECT_EQ(s.subtitles, srt) << "a subtitle file is kept with its full path";
}

// The title is kept byte for byte, non-ASCII bytes included; without exactly one file the line is
// refused.
TEST(CliOptionsTest, ATitleForOneFile) {
  ConversionSettings s;
  const CliOptions o = Parse({"--title", "Lisboa \xC3\xA0 noite", "a.avi"}, s);
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.title, "Lisboa \xC3\xA0 noite");
  EXPECT_EQ(Parse({"--title", "Alone", "--save"}, s).error,
            "--title names one movie: give exactly one file with it");
}

// Sizes close to full screen are stored as 480 x 272: an upper-case X, a leading space and 475x265
// all pass. The refused cases above show that 488x272 and 480x280 do not.
TEST(CliOptionsTest, FullScreenSize) {
  for (const char* size : {"480x272", "480X270", " 475x265"}) {
    ConversionSettings s;
    ASSERT_EQ(Parse({"--size", size, "a.avi"}, s).error, "") << size;
    EXPECT_EQ(s.width, 480) << size;
    EXPECT_EQ(s.height, 272) << size;
  }
}

TEST(CliOptionsTest, HelpAndVersionStopEverythingElse) {
  // The flag follows --format h264 and comes before an unknown option. Yet there is no error and
  // the codec stays MPEG-4, so nothing else on the line is applied or checked.
  for (const char* flag : {"--help", "-h", "--version"}) {
    ConversionSettings s;
    const CliOptions o = Parse({"--format", "h264", flag, "--bogus"}, s);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.help, std::string_view(flag) != "--version");
    EXPECT_EQ(o.version, std::string_view(flag) == "--version");
    EXPECT_EQ(s.codec, VideoCodec::Mpeg4);
  }
  EXPECT_NE(CliUsageText().find("Usage: quillmarsh-cli [options] FILE..."), std::string::npos);
  // rfind from position 0 matches only at the start, so the version text must begin with the
  // program name.
  EXPECT_EQ(CliVersionText().rfind("quillmarsh-cli ", 0), 0u);
}

TEST(CliOptionsTest, RelativeFoldersBecomeAbsolute) {
  ConversionSettings s;
  // '..' is resolved against the working folder and a trailing slash is added, so movies/../out
  // becomes the working folder's out/.
  ASSERT_EQ(Parse({"--output-folder", "movies/../out"}, s).error, "");
  const std::string expected = (std::filesystem::current_path() / "out").string() + "/";
  EXPECT_EQ(s.outputFolder, expected);
}

// A new row of the option table needs no other code; these are the mistakes such a row
// can make that nothing else would show before a user typed the option.
TEST(CliOptionsTest, EveryTableRowCanBeApplied) {
  std::set<std::string_view> names;
  for (const CliOption& o : CliOptionTable()) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(o.name.substr(0, 2), "--");
    EXPECT_TRUE(names.insert(o.name).second) << "listed twice";
    if (!o.alias.empty()) {
      EXPECT_TRUE(names.insert(o.alias).second) << "alias listed twice";
    }
    EXPECT_FALSE(o.help.empty());
    // A row without an apply function can only store a chosen value straight into its field, so it
    // needs a value, a target field and choices.
    if (!o.apply) {
      EXPECT_TRUE(o.takesValue && o.field && !o.choices.empty()) << "stores nothing";
    }
    if (o.takesValue) {
      EXPECT_FALSE(CliValueText(o).empty()) << "--help would show no value";
    }
  }
}

TEST(CliOptionsTest, HelpFitsAnEightyColumnTerminal) {
  const std::string help = CliUsageText();
  size_t start = 0;
  // end - start is a line's length without its line break and must be at most 79.
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
  // After the loop, start is one past the last line break; it equals the size only if the text
  // ends with one, so no final line went unchecked.
  EXPECT_EQ(start, help.size()) << "ends with a line break";
  // A long value list gets its explanation on the next line, aligned with the others.
  EXPECT_NE(help.find("  --source 4:3|16:9|1.85:1|2.35:1|auto\n" + std::string(31, ' ') +
                      "shape of the input picture (auto: its own)\n"),
            std::string::npos);
}

TEST(CliOptionsTest, ManualTextIsEscapedForRoff) {
  const struct {
    const char* text;
    const char* roff;
  } cases[] = {
      {"--copy-to-psp", "\\-\\-copy\\-to\\-psp"},
      {"C:\\dir", "C:\\edir"},
      {".THM files", "\\&.THM files"},
      {"'quoted'", "\\&'quoted'"},
      {"in the middle. 'fine'", "in the middle. 'fine'"},
  };
  // Each '-' becomes \-, a backslash becomes \e, and a '.' or quote that opens the text gets \& in
  // front. The same characters inside a line stay as they are.
  for (const auto& c : cases) EXPECT_EQ(RoffEscape(c.text), c.roff) << c.text;
}

}  // namespace
}  // namespace qm
