#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings_test_env.h"

namespace qm {
namespace {

using test::FolderEntries;
using test::ReadWholeFile;
using test::WriteWholeFile;

TEST(ParseProfileIntTest, ReadsSignAndLeadingDigits) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"42", 42},
      {"-3", -3},
      {"+7", 7},
      {"  12", 12},
      {"300 kbps", 300},
      {"12abc", 12},
      {"", 99},
      {"abc", 99},
      {"-", 99},
      {"- 5", 99},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseProfileInt(c.text, 99), c.expected) << '"' << c.text << '"';
  }
}

TEST(IniFileTest, MatchesSectionsAndKeysWithoutCase) {
  IniFile ini;
  ini.parse("[pspvideosettings]\n  FORMAT = 0 \nbitrate=\"300\"\n[Other]\nFormat=9\n");
  EXPECT_EQ(ini.getInt("PSPVideoSettings", "Format", 1), 0);
  EXPECT_EQ(ini.getInt("PSPVIDEOSETTINGS", "Bitrate", 5), 300);
  EXPECT_EQ(ini.getInt("PSPVideoSettings", "Width", 368), 368);
  EXPECT_EQ(ini.getInt("Missing", "Format", 1), 1);
  EXPECT_EQ(ini.getString("other", "format", ""), "9");
}

TEST(IniFileTest, FirstSectionAndKeyOfANameWin) {
  IniFile ini;
  ini.parse("[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nz=5\n");
  EXPECT_EQ(ini.getInt("A", "k", 0), 1);
  EXPECT_EQ(ini.getInt("A", "z", 0), 0);
  ASSERT_TRUE(ini.set("a", "K", "7"));
  EXPECT_EQ(ini.text(), "[A]\nk=7\nk=2\n[B]\nk=3\n[a]\nk=4\nz=5\n");
}

TEST(IniFileTest, WriteKeepsEverythingElse) {
  const std::string original =
      "; written by hand\n"
      "[PSPVideoSettings]\n"
      "Format=1\n"
      "; keep this comment\n"
      "Unknown=abc\n"
      "\n"
      "[Mine]\n"
      "x = y\n"
      "garbage line\n";
  IniFile ini;
  ini.parse(original);
  ASSERT_TRUE(ini.set("pspvideosettings", "format", "0"));
  ASSERT_TRUE(ini.set("PSPVideoSettings", "Width", "320"));
  ASSERT_TRUE(ini.set("PSPAudioSettings", "Channels", "1"));
  EXPECT_EQ(ini.text(),
            "; written by hand\n"
            "[PSPVideoSettings]\n"
            "Format=0\n"
            "; keep this comment\n"
            "Unknown=abc\n"
            "Width=320\n"
            "\n"
            "[Mine]\n"
            "x = y\n"
            "garbage line\n"
            "[PSPAudioSettings]\n"
            "Channels=1\n");
}

TEST(IniFileTest, KeepsCrLfAndAMissingLastLineEnd) {
  IniFile ini;
  ini.parse("[A]\r\nk=1\r\nj=2");
  ASSERT_TRUE(ini.set("A", "k", "5"));
  ASSERT_TRUE(ini.set("A", "new", "6"));
  EXPECT_EQ(ini.text(), "[A]\r\nk=5\r\nj=2\r\nnew=6\r\n");
  EXPECT_EQ(ini.getInt("A", "new", 0), 6);
  EXPECT_EQ(ini.getInt("A", "j", 0), 2);
}

TEST(IniFileTest, RefusesValuesThatWouldSpillIntoOtherLines) {
  IniFile ini;
  ini.parse("[A]\nk=1\n");
  EXPECT_FALSE(ini.set("A", "k", "2\n[B]\nk=3"));
  EXPECT_FALSE(ini.set("A", "x=y", "1"));
  EXPECT_EQ(ini.text(), "[A]\nk=1\n");
}

// ASCII text as UTF-16 with its byte-order mark.
std::string Utf16(std::string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return bytes;
}

// Windows editors may put a byte-order mark first, or save the file as UTF-16: the first
// section is read all the same, a write finds it instead of adding a second one, and the
// text written back is UTF-8 without a mark.
TEST(IniFileTest, ReadsThroughAByteOrderMarkAndNeverWritesADuplicateSection) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t k;            // A's k as read
    std::string written;  // after k=2 and j=3 under [A]
  };
  const Case cases[] = {
      {"utf8_mark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", 1, "[A]\r\nk=2\r\nj=3\r\n"},
      {"utf8_mark_alone", "\xEF\xBB\xBF", 0, "[A]\nk=2\nj=3\n"},
      {"utf16le", Utf16("[A]\r\nk=1\r\n", false), 1, "[A]\r\nk=2\r\nj=3\r\n"},
      {"utf16be", Utf16("[A]\nk=1\n", true), 1, "[A]\nk=2\nj=3\n"},
      {"mark_of_a_pasted_file", "[B]\nx=1\n\xEF\xBB\xBF[A]\nk=1\n", 1, "[B]\nx=1\n[A]\nk=2\nj=3\n"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.parse(c.bytes);
    EXPECT_EQ(ini.getInt("A", "k", 0), c.k) << c.name;
    ASSERT_TRUE(ini.set("A", "k", "2")) << c.name;
    ASSERT_TRUE(ini.set("A", "j", "3")) << c.name;
    EXPECT_EQ(ini.text(), c.written) << c.name;
  }
  // Beyond ASCII: e-acute, and U+1F600 as a surrogate pair; a lone surrogate is replaced.
  IniFile ini;
  ini.parse(Utf16("[A]\nk=", true) + std::string("\0\xE9\xD8\x3D\xDE\x00\xDC\x00", 8));
  EXPECT_EQ(ini.getString("A", "k", ""), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

class IniFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  test::TempDir dir_;
  std::string folder_ = dir_.path();
  std::string path_ = dir_.file("settings.ini");
};

TEST_F(IniFileOnDiskTest, MissingFileGivesDefaultsAndIsCreatedByTheFirstWrite) {
  EXPECT_EQ(ReadProfileInt(path_, "A", "k", 17), 17);
  EXPECT_EQ(ReadProfileString(path_, "A", "s", "d"), "d");
  ASSERT_TRUE(WriteProfileString(path_, "A", "k", "-4"));
  EXPECT_EQ(ReadProfileInt(path_, "A", "k", 17), -4);
  EXPECT_EQ(ReadWholeFile(path_), "[A]\nk=-4\n");
}

TEST_F(IniFileOnDiskTest, AtomicWriteLeavesOnlyTheFileAndKeepsItsMode) {
  WriteWholeFile(path_, "; mine\n[A]\nk=1\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString(path_, "A", "k", "2"));
  EXPECT_EQ(ReadWholeFile(path_), "; mine\n[A]\nk=2\n");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms(0640));
}

TEST_F(IniFileOnDiskTest, FollowsASymbolicLink) {
  const std::string real = folder_ + "/real.ini";
  WriteWholeFile(real, "[A]\nk=1\n");
  std::filesystem::create_symlink(real, path_);
  ASSERT_TRUE(WriteProfileString(path_, "A", "k", "3"));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadWholeFile(real), "[A]\nk=3\n");
}

TEST_F(IniFileOnDiskTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  // A folder that can no longer take new files: the temporary cannot be made, so the
  // old file must be left exactly as it was.
  WriteWholeFile(path_, "[A]\nk=1\n");
  ASSERT_EQ(::chmod(folder_.c_str(), 0500), 0);
  const bool written = WriteProfileString(path_, "A", "k", "2");
  ::chmod(folder_.c_str(), 0700);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadWholeFile(path_), "[A]\nk=1\n");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});
}

TEST_F(IniFileOnDiskTest, FailedRenameRemovesTheTemporary) {
  // A folder in the way cannot be replaced by a file: the write fails after the
  // temporary was written, and the temporary must not stay behind.
  std::filesystem::create_directories(path_ + "/inside");
  EXPECT_FALSE(WriteFileAtomically(path_, "[A]\nk=1\n"));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/inside"));
}

TEST_F(IniFileOnDiskTest, UnreadableFileIsNotOverwritten) {
  // A folder where the file should be cannot be read as a file; the write must not
  // replace it.
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(WriteProfileString(path_, "A", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

}  // namespace
}  // namespace qm
