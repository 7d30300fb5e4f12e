// quillmarsh-cli run as a user would: results, exit status, Ctrl-C and the copy to a stick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/media_fixtures.h"
#include "support/psp_title_reader.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(QM_BINARY_DIR) + "/quillmarsh-cli";

class CliProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kCli));
    settings_ = dir_.file("settings.ini");
    out_ = dir_.file("out");
  }

  // Runs the command line with its own settings file; returns the exit status.
  int Run(const std::string& args, std::string* output) {
    return RunCommand("QUILLMARSH_SETTINGS='" + settings_ + "' '" + kCli + "' --output-folder '" +
                          out_ + "' " + args + " </dev/null",
                      output);
  }

  std::string MakeClip(const std::string& name, int seconds) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t " +
                       std::to_string(seconds) + " -c:v libx264 -preset ultrafast -c:a aac '" +
                       path + "'"));
    return path;
  }

  TempDir dir_;
  std::string settings_;
  std::string out_;
};

TEST_F(CliProcess, ConvertsInOrderReportsEachFileAndCopiesToTheStick) {
  const std::string good = MakeClip("good.mkv", 1);
  const std::string bad = dir_.file("bad.avi");
  std::ofstream(bad) << "not a movie";
  const std::string stick = dir_.file("stick");
  fs::create_directory(stick);

  std::string output;
  EXPECT_EQ(
      Run("--format h264 --copy-to-psp '" + stick + "' '" + good + "' '" + bad + "'", &output), 1)
      << output;
  EXPECT_NE(output.find("good.mkv: Completed\n  title: good\n"), std::string::npos) << output;
  EXPECT_NE(output.find("bad.avi: Failed"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(out_ + "/100ANV01/good.mp4"));
  EXPECT_TRUE(fs::exists(out_ + "/100ANV01/good.THM"));
  EXPECT_TRUE(fs::exists(stick + "/MP_ROOT/100ANV01/MAQ00001.MP4"));
  EXPECT_TRUE(fs::exists(stick + "/MP_ROOT/100ANV01/MAQ00001.THM"));
  EXPECT_NE(output.find("Copy completed"), std::string::npos) << output;
  // Renamed on the stick, the movie still shows its own name.
  EXPECT_EQ(ReadMovieTitle(ReadBytes(stick + "/MP_ROOT/100ANV01/MAQ00001.MP4")), "good");
}

TEST_F(CliProcess, TitleOfTheCommandLineIsPrintedAndWritten) {
  const std::string clip = MakeClip("clip.mkv", 1);
  std::string output;
  EXPECT_EQ(Run("--title 'Lisboa \xC3\xA0 noite \xF0\x9F\x8C\x99' '" + clip + "'", &output), 0)
      << output;
  EXPECT_NE(output.find("  title: Lisboa \xC3\xA0 noite \xF0\x9F\x8C\x99\n"), std::string::npos)
      << output;
  EXPECT_EQ(ReadMovieTitle(ReadBytes(out_ + "/100MNV01/clip.mp4")),
            "Lisboa \xC3\xA0 noite \xF0\x9F\x8C\x99");
}

TEST_F(CliProcess, RefusesSettingsTheDialogWouldRefuse) {
  std::string output;
  EXPECT_EQ(Run("--format h264 --video-bitrate 1000 x.avi", &output), 2);
  EXPECT_NE(output.find("Bitrate must between 50 and 768"), std::string::npos) << output;
  EXPECT_EQ(Run("--size 330x240 x.avi", &output), 2);
  EXPECT_NE(output.find("Resolution out of range"), std::string::npos) << output;
}

TEST_F(CliProcess, InterruptCancelsTheFileKeepsItsMovieAndEndsTheRun) {
  const std::string clip = MakeClip("long.mkv", 120);
  const std::string next = MakeClip("next.mkv", 1);
  // Set before fork: the child of a threaded process may only call async-signal-safe code.
  setenv("QUILLMARSH_SETTINGS", settings_.c_str(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execl(kCli.c_str(), kCli.c_str(), "--output-folder", out_.c_str(), clip.c_str(), next.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the movie exists, that is, frames are flowing.
  const std::string movie = out_ + "/100MNV01/long.mp4";
  for (int i = 0; i < 600 && !fs::exists(movie); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unsetenv("QUILLMARSH_SETTINGS");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  ASSERT_TRUE(fs::exists(movie));
  EXPECT_EQ(DecodeErrors(movie), "");
  EXPECT_FALSE(fs::exists(out_ + "/100MNV01/next.mp4")) << "the run goes on after Ctrl-C";
}

}  // namespace
}  // namespace qm::test
