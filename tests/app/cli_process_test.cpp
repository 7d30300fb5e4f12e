// quillmarsh-cli run as a user would: results, exit status, Ctrl-C and the copy to a stick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/media_fixtures.h"
#include "support/psp_title_reader.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(QM_BINARY_DIR) + "/quillmarsh-cli";

double ToSeconds(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

class CliProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kCli));
    settings_ = dir_.file("settings.ini");
    out_ = dir_.file("out");
    home_ = dir_.file("home");
    fs::create_directory(home_);
  }

  // Runs the command line with its own settings file and home; returns the exit status.
  int Run(const std::string& args, std::string* output) {
    return RunCommand("HOME='" + home_ + "' XDG_CONFIG_HOME= QUILLMARSH_SETTINGS='" + settings_ +
                          "' '" + kCli + "' --output-folder '" + out_ + "' " + args + " </dev/null",
                      output);
  }

  std::string makeClip(const std::string& name, int seconds) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t " +
                       std::to_string(seconds) + " -c:v libx264 -preset ultrafast -c:a aac '" +
                       path + "'"));
    return path;
  }

  TempDir dir_;
  std::string settings_;
  std::string out_;
  std::string home_;
};

TEST_F(CliProcess, ConvertsInOrderReportsEachFileAndCopiesToTheStick) {
  const std::string good = makeClip("good.mkv", 1);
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
  const std::string clip = makeClip("clip.mkv", 1);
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
  EXPECT_NE(output.find("The video bitrate must be between 50 and 768 kbit/s"), std::string::npos)
      << output;
  EXPECT_EQ(Run("--size 330x240 x.avi", &output), 2);
  EXPECT_NE(output.find("the full screen of firmware 3.30 or later"), std::string::npos) << output;
}

struct StopSignalCase {
  const char* name;
  int signal;
  int exitStatus;
  bool twoPasses;
};

const StopSignalCase kStopSignals[] = {
    {"Interrupt", SIGINT, 130, false},
    {"Terminate", SIGTERM, 143, true},
    {"HangUp", SIGHUP, 129, false},
};

class CliStopSignal : public CliProcess, public ::testing::WithParamInterface<StopSignalCase> {};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The reason is part of the outcome, on its line; a note of the probe follows on its own.
// The run makes the one folder it writes to, and none of the default output folder's.
TEST_F(CliProcess, AFailureShowsItsReasonOnItsLineAndTheRunMakesOnlyItsFolder) {
  const std::string noPicture = dir_.file("no_picture.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 1 -c:v mpeg4 "
             "-bsf:v noise=dropamount=1 -c:a aac '" +
             noPicture + "'"));
  std::string output;
  EXPECT_EQ(Run("--format h264 --audio-lang fre '" + noPicture + "'", &output), 1) << output;
  EXPECT_NE(output.find("no_picture.mkv: Failed (the picture stream of the file delivered no "
                        "picture)\n  note: there is no audio track in language \"fre\"; the "
                        "default audio track is used\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(FilesIn(out_), std::vector<std::string>{"100ANV01"});
  EXPECT_TRUE(FilesIn(out_ + "/100ANV01").empty());
  EXPECT_TRUE(FilesIn(home_).empty()) << FilesIn(home_).front();
  EXPECT_EQ(Run("--help", &output), 0) << output;
  EXPECT_TRUE(FilesIn(home_).empty()) << FilesIn(home_).front();
}

// A subtitle file stored by an earlier --save and deleted since: one line for the run, and
// its files convert without subtitles instead of each failing for the same reason.
TEST_F(CliProcess, AStoredSubtitleFileGoneIsToldOnceAndTheFilesConvert) {
  const std::string gone = dir_.file("gone.srt");
  std::ofstream(settings_) << "[PSPVideoSettings]\nSubtitles=" << gone << "\n";
  const std::string first = makeClip("first.mkv", 1);
  const std::string second = makeClip("second.mkv", 1);
  std::string output;
  EXPECT_EQ(Run("'" + first + "' '" + second + "'", &output), 0) << output;
  const std::string line = "quillmarsh-cli: the subtitle file " + gone +
                           " is not there; the files are converted without subtitles\n";
  const size_t at = output.find(line);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("subtitle", at + line.size()), std::string::npos) << output;
  EXPECT_NE(output.find("first.mkv: Completed"), std::string::npos) << output;
  EXPECT_NE(output.find("second.mkv: Completed"), std::string::npos) << output;
}

// Ctrl-C, `timeout`'s or a service manager's SIGTERM and a closed terminal's SIGHUP all end
// the run the same way: the file being converted finished as a playable movie, the two-pass
// statistics removed, the rest of the run left out, the shell's 128 + signal number.
TEST_P(CliStopSignal, CancelsTheFileKeepsItsMovieAndEndsTheRun) {
  const StopSignalCase& c = GetParam();
  const std::string clip = makeClip("long.mkv", 60);
  const std::string next = makeClip("next.mkv", 1);
  const std::string tmp = dir_.file("tmp");
  fs::create_directory(tmp);
  // Set before fork: the child of a threaded process may only call async-signal-safe code.
  EnvVar settingsFile("QUILLMARSH_SETTINGS", settings_);
  EnvVar tmpdir("TMPDIR", tmp);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execl(kCli.c_str(), kCli.c_str(), "--output-folder", out_.c_str(), "--passes",
          c.twoPasses ? "2" : "1", clip.c_str(), next.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the movie grows, that is, the movie's pass is writing frames.
  const std::string movie = out_ + "/100MNV01/long.mp4";
  std::error_code error;
  for (int i = 0; i < 1200 && !(fs::file_size(movie, error) > 64 * 1024 && !error); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (c.twoPasses) {
    EXPECT_FALSE(FilesIn(tmp).empty()) << "no statistics file while running";
  }
  kill(child, c.signal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
  ASSERT_TRUE(fs::exists(movie));
  EXPECT_EQ(DecodeErrors(movie), "");
  EXPECT_NE(Probe(movie, "stream=codec_name", "v:0"), "");
  EXPECT_TRUE(FilesIn(tmp).empty()) << FilesIn(tmp).front();
  EXPECT_FALSE(fs::exists(out_ + "/100MNV01/next.mp4")) << "the run goes on after the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal, ::testing::ValuesIn(kStopSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// Signals that come together are one stop, whatever their number: `timeout` sends SIGTERM to
// the program and at once to its process group; a terminal's Ctrl-C (or one pressed twice
// in a hurry) reaches the whole group. Each run ends with its outcome line, the shell's
// 128 + the signal, and a finished partial movie, every time.
TEST_F(CliProcess, SignalsThatComeTogetherAreOneStop) {
  constexpr int kRuns = 50;
  const std::string clip = dir_.file("long.mkv");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 30 -c:v libx264 -preset "
      "ultrafast -c:a aac '" +
      clip + "'"));
  EnvVar settingsFile("QUILLMARSH_SETTINGS", settings_);
  const std::string movie = out_ + "/100MNV01/long.mp4";
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::error_code ignored;
    fs::remove_all(out_, ignored);
    const bool timeoutLike = run % 2 == 0;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // a group of its own, as a job of a shell
      dup2(out[1], STDOUT_FILENO);
      execl(kCli.c_str(), kCli.c_str(), "--output-folder", out_.c_str(), clip.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    setpgid(child, child);  // either side may be first
    // The first progress line, then frames in the movie.
    std::string printed;
    char buffer[4096];
    while (printed.find("pass 1/1") == std::string::npos) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      printed.append(buffer, static_cast<size_t>(got));
    }
    ASSERT_NE(printed.find("pass 1/1"), std::string::npos) << printed;
    std::error_code error;
    for (int i = 0; i < 1200 && !(fs::file_size(movie, error) > 32 * 1024 && !error); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (timeoutLike) {
      kill(child, SIGTERM);
      kill(-child, SIGTERM);
    } else {
      kill(-child, SIGINT);
      kill(-child, SIGINT);
    }
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
      printed.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << printed;
    EXPECT_EQ(WEXITSTATUS(status), timeoutLike ? 128 + SIGTERM : 128 + SIGINT);
    EXPECT_NE(printed.find("long.mkv: Canceled\n"), std::string::npos) << printed;
    ASSERT_TRUE(fs::exists(movie)) << printed;
    // Playable: its pictures decode without a word from the decoder, and there are some.
    std::string frames;
    RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of default=nw=1:nk=1 '" +
            movie + "'",
        &frames);
    EXPECT_GT(ToSeconds(frames), 0) << frames << printed;
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

// SIGKILL leaves no chance to clean up: the two-pass statistics of the killed run stay in
// $TMPDIR until the next two-pass run, which removes them with its own.
TEST_F(CliProcess, StatisticsOfARunKilledOutrightGoWithTheNextTwoPassRun) {
  const std::string clip = makeClip("long.mkv", 30);
  const std::string tmp = dir_.file("tmp");
  fs::create_directory(tmp);
  EnvVar settingsFile("QUILLMARSH_SETTINGS", settings_);
  EnvVar tmpdir("TMPDIR", tmp);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execl(kCli.c_str(), kCli.c_str(), "--output-folder", out_.c_str(), "--passes", "2",
          clip.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1200 && FilesIn(tmp).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(FilesIn(tmp).empty()) << "the run never reserved its statistics";

  const std::string next = makeClip("next.mkv", 1);
  std::string output;
  EXPECT_EQ(RunCommand("TMPDIR='" + tmp + "' QUILLMARSH_SETTINGS='" + settings_ + "' '" + kCli +
                           "' --output-folder '" + out_ + "' --passes 2 '" + next + "' </dev/null",
                       &output),
            0)
      << output;
  EXPECT_TRUE(FilesIn(tmp).empty()) << FilesIn(tmp).front();
}

// Two runs started together with the same input and output folder: each movie gets its
// own file, and both play.
TEST_F(CliProcess, TwoRunsAtOnceNeverShareAMovie) {
  const std::string clip = makeClip("clip.mkv", 2);
  const std::string command = "QUILLMARSH_SETTINGS='" + settings_ + "' '" + kCli +
                              "' --output-folder '" + out_ + "' '" + clip + "' </dev/null";
  std::string first;
  std::string second;
  std::thread other([&] { RunCommand(command + " > '" + dir_.file("second.txt") + "' 2>&1"); });
  const int status = RunCommand(command, &first);
  other.join();
  const std::vector<uint8_t> secondBytes = ReadBytes(dir_.file("second.txt"));
  second.assign(secondBytes.begin(), secondBytes.end());
  EXPECT_EQ(status, 0) << first;
  EXPECT_NE(second.find("clip.mkv: Completed"), std::string::npos) << second;
  std::vector<std::string> movies;
  for (const std::string& name : FilesIn(out_ + "/100MNV01"))
    if (name.ends_with(".mp4")) movies.push_back(out_ + "/100MNV01/" + name);
  ASSERT_EQ(movies.size(), 2u);
  for (const std::string& movie : movies) {
    EXPECT_EQ(DecodeErrors(movie), "") << movie;
    EXPECT_NEAR(ToSeconds(Probe(movie, "format=duration", "")), 2.0, 0.3) << movie;
    // Each run names the file it really wrote.
    EXPECT_NE((first + second).find("movie: " + movie), std::string::npos) << first << second;
  }
  EXPECT_TRUE(fs::exists(out_ + "/100MNV01/clip.THM"));
  EXPECT_TRUE(fs::exists(out_ + "/100MNV01/clip-2.THM"));
}

// A read-only settings.ini stays as it is, also for root, whom file modes do not stop.
TEST_F(CliProcess, SaveLeavesAReadOnlySettingsFileAlone) {
  const std::string before = "[PSPVideoSettings]\nFormat=1\n";
  std::ofstream(settings_) << before;
  fs::permissions(settings_,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string output;
  EXPECT_EQ(Run("--format h264 --save", &output), 1) << output;
  EXPECT_NE(output.find("settings.ini is read-only"), std::string::npos) << output;
  EXPECT_EQ(fs::status(settings_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<uint8_t> after = ReadBytes(settings_);
  EXPECT_EQ(std::string(after.begin(), after.end()), before);

  // With files the run still converts them, but does not end as a success.
  const std::string clip = makeClip("clip.mkv", 1);
  EXPECT_EQ(Run("--format h264 --save '" + clip + "'", &output), 1) << output;
  EXPECT_NE(output.find("settings.ini is read-only"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(out_ + "/100ANV01/clip.mp4"));
}

}  // namespace
}  // namespace qm::test
