// A throw-away home for settings tests: a temporary folder used as HOME and
// XDG_CONFIG_HOME, with QUILLMARSH_SETTINGS pointing into it. Restores the environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qm::test {

class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-settings-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class SettingsEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempFolder();
    ASSERT_FALSE(root_.empty());
    home_ = root_ + "/home";
    std::filesystem::create_directories(home_ + "/.config");
    iniPath_ = root_ + "/settings.ini";
    home_var_.emplace("HOME", home_);
    config_var_.emplace("XDG_CONFIG_HOME", std::nullopt);
    settings_var_.emplace("QUILLMARSH_SETTINGS", iniPath_);
  }
  void TearDown() override {
    settings_var_.reset();
    config_var_.reset();
    home_var_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string root_;
  std::string home_;
  std::string iniPath_;
  std::optional<EnvVar> home_var_;
  std::optional<EnvVar> config_var_;
  std::optional<EnvVar> settings_var_;
};

}  // namespace qm::test
