// A throw-away home for settings tests: a temporary folder used as HOME and
// XDG_CONFIG_HOME, with QUILLMARSH_SETTINGS pointing into it. Restores the environment.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace qm::test {

// Binary mode returns the bytes unchanged, with no newline translation.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  // The temporary stream truncates the file and is closed at the end of the statement. A failed
  // write is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

// Only the bare names are returned. directory_iterator gives no order, so callers should compare
// them as a set.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class SettingsEnvTest : public ::testing::Test {
 protected:
  // An empty root_ means the temporary folder could not be made, and the test stops there. HOME
  // then points into the temporary folder, XDG_CONFIG_HOME is removed (nullopt), and the settings
  // path is forced to an ini file inside it.
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    home_ = root_ + "/home";
    std::filesystem::create_directories(home_ + "/.config");
    iniPath_ = root_ + "/settings.ini";
    home_var_.emplace("HOME", home_);
    config_var_.emplace("XDG_CONFIG_HOME", std::nullopt);
    settings_var_.emplace("QUILLMARSH_SETTINGS", iniPath_);
  }
  // The variables are released in the reverse order of SetUp, so each EnvVar puts back the value
  // it found.
  void TearDown() override {
    settings_var_.reset();
    config_var_.reset();
    home_var_.reset();
  }

  TempDir rootDir_;
  // This initialiser depends on rootDir_ being declared above root_: members are built in
  // declaration order, so the folder already exists when its path is read.
  std::string root_ = rootDir_.path();
  std::string home_;
  std::string iniPath_;
  std::optional<EnvVar> home_var_;
  std::optional<EnvVar> config_var_;
  std::optional<EnvVar> settings_var_;
};

}  // namespace qm::test
