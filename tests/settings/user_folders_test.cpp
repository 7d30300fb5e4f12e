/*
 * Tests the folder helpers. They read the documents entry from user-dirs text with $HOME expanded.
 * They pick the settings file in the order of an override, then a writable program folder that is
 * not installed, then the config folder. They take HOME and XDG_CONFIG_HOME from the environment,
 * and they create folders with their parents. Environment changes are scoped with test::EnvVar,
 * and files live in test::TempDir folders that are removed afterwards.
 */
#include "settings/user_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "settings_test_env.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The cases show the following: $HOME and ${HOME} expand to the given home, a trailing slash is
// trimmed, and escaped quotes are unescaped. The last entry wins, and a commented line is skipped.
// A relative path or an unknown variable such as $HOMEWORK gives an empty result.
TEST(DocumentsFolderFromUserDirsTest, ReadsTheDocumentsEntry) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/u/Documents"},
      {"# c\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"",
       "/home/u/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"${HOME}/My \\\"Docs\\\"\"\n", "/home/u/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},
      {"#XDG_DOCUMENTS_DIR=\"/x\"\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentsFolderFromUserDirs(c.text, "/home/u"), c.expected) << c.text;
  }
}

// An empty override counts the same as nullptr. A program folder that does not exist, such as the
// gone one, falls through to the config folder, and a trailing slash on the config folder is
// tolerated.
TEST(ResolveSettingsPathTest, OverrideThenPortableThenConfigFolder) {
  test::TempDir exeDir;
  const std::string exe = exeDir.path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(ResolveSettingsPath("/tmp/x.ini", exe + "/", "/cfg"), "/tmp/x.ini");
  EXPECT_EQ(ResolveSettingsPath("", exe + "/", "/cfg"), exe + "/settings.ini");
  EXPECT_EQ(ResolveSettingsPath(nullptr, exe + "/gone/", "/cfg/"), "/cfg/quillmarsh/settings.ini");
  EXPECT_EQ(ResolveSettingsPath(nullptr, "", "/cfg"), "/cfg/quillmarsh/settings.ini");
  // An installed program keeps its settings with the user, even when it may write its own
  // folder (run as root).
  for (const char* installed : {"/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/"}) {
    EXPECT_EQ(ResolveSettingsPath(nullptr, installed, "/cfg"), "/cfg/quillmarsh/settings.ini")
        << installed;
  }
  // The folder is matched by whole path components, so /usrdata/bin/ is not taken for /usr/.
  EXPECT_FALSE(IsInstalledProgramFolder("/usrdata/bin/"));
  EXPECT_FALSE(IsInstalledProgramFolder("/opt/quillmarsh/"));
  // Installed under another prefix: bin beside share/quillmarsh.
  fs::create_directories(exe + "/prefix/bin");
  EXPECT_FALSE(IsInstalledProgramFolder(exe + "/prefix/bin/"));
  fs::create_directories(exe + "/prefix/share/quillmarsh");
  EXPECT_TRUE(IsInstalledProgramFolder(exe + "/prefix/bin/"));
  EXPECT_EQ(ResolveSettingsPath(nullptr, exe + "/prefix/bin/", "/cfg"),
            "/cfg/quillmarsh/settings.ini");
  // Root ignores permission bits, so the read-only case only proves something for other users.
  // Mode 0500 removes write access, and 0700 is restored afterwards so that TempDir can delete the
  // folder.
  if (::geteuid() != 0) {
    fs::permissions(exe, fs::perms(0500));
    EXPECT_EQ(ResolveSettingsPath(nullptr, exe + "/", "/cfg"), "/cfg/quillmarsh/settings.ini");
    fs::permissions(exe, fs::perms(0700));
  }
}

TEST(UserFoldersTest, FollowTheEnvironment) {
  // The trailing slash on HOME is trimmed in every folder built from it.
  test::EnvVar home("HOME", "/home/someone/");
  {
    test::EnvVar config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(HomeFolder(), "/home/someone");
    EXPECT_EQ(ConfigFolder(), "/home/someone/.config");
    // No user-dirs.dirs there: the usual Documents folder.
    EXPECT_EQ(DocumentsFolder(), "/home/someone/Documents");
  }
  {
    // A relative XDG_CONFIG_HOME is ignored, and HOME/.config is used instead.
    test::EnvVar config("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(ConfigFolder(), "/home/someone/.config");
  }
  {
    test::EnvVar config("XDG_CONFIG_HOME", "/etc/cfg/");
    EXPECT_EQ(ConfigFolder(), "/etc/cfg");
  }
  // The executable folder ends with a slash, the same form ResolveSettingsPath is given above.
  EXPECT_FALSE(ExecutableFolder().empty());
  EXPECT_EQ(ExecutableFolder().back(), '/');
}

// An existing folder counts as success. A path through a file, a path naming a file, or an empty
// path fails.
TEST(MakeFoldersTest, CreatesMissingParentsAndAcceptsExistingOnes) {
  test::TempDir rootDir;
  const std::string root = rootDir.path();
  ASSERT_FALSE(root.empty());
  EXPECT_TRUE(MakeFolders(root + "/a/b/c/"));
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(MakeFolders(root + "/a/b"));
  test::WriteWholeFile(root + "/file", "x");
  EXPECT_FALSE(MakeFolders(root + "/file/sub"));
  EXPECT_FALSE(MakeFolders(root + "/file"));
  EXPECT_FALSE(MakeFolders(""));
}

}  // namespace
}  // namespace qm
