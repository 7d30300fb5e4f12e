// The two-pass statistics sets: reserved under a name of their process, removed by their
// job, and removed by a later one once their process is gone (killed outright, it could not).
#include "engine/stats_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

class StatsFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void touch(const std::string& name) const { std::ofstream(dir_.file(name)) << "stats"; }

  TempDir dir_;
  EnvVar tmpdir_{"TMPDIR", dir_.path()};
};

// The number of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST_F(StatsFileTest, ReservesANameOfThisProcessAndRemovesItsWholeSet) {
  StatsFile stats = StatsFile::reserve();
  const std::string path = stats.path();
  const std::string prefix =
      dir_.path() + "/mp4-quillmarsh-" + std::to_string(getpid()) + "-";  // "mp4" first
  ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
  EXPECT_FALSE(fs::exists(path)) << "left for the encoder to create";
  EXPECT_TRUE(fs::exists(path + ".lock"));
  StatsFile other = StatsFile::reserve();
  EXPECT_NE(other.path(), path);

  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp"}) {
    std::ofstream(path + suffix) << "stats";
  }
  stats.remove();
  EXPECT_TRUE(stats.path().empty());
  const std::string otherName = fs::path(other.path()).filename().string();
  EXPECT_EQ(entries(), std::vector<std::string>{otherName + ".lock"});
  {
    const StatsFile moved = std::move(other);
    EXPECT_TRUE(other.path().empty());
  }
  EXPECT_EQ(entries(), std::vector<std::string>{}) << "removed when its owner goes";
}

TEST_F(StatsFileTest, AReservationRemovesTheSetsOfProcessesThatAreGoneAndNothingElse) {
  const std::string gone = "mp4-quillmarsh-" + std::to_string(EndedProcess());
  const std::string alive = "mp4-quillmarsh-" + std::to_string(getpid());
  const std::vector<std::string> removed = {
      gone + "-aaaaaa",        gone + "-aaaaaa.lock",        gone + "-aaaaaa.temp",
      gone + "-aaaaaa.mbtree", gone + "-aaaaaa.mbtree.temp",
      gone + "-bbbbbb",  // its lock already gone
  };
  const std::vector<std::string> kept = {
      // Locked: its process lives on where this one cannot see it (another PID namespace).
      gone + "-cccccc",
      gone + "-cccccc.lock",
      alive + "-dddddd",
      alive + "-dddddd.lock",
      // Not a set's name.
      "mp4Ab12Cd",
      gone + "-eeeeee.mp4",
      gone + "-eee.lock",
      "mp4-quillmarsh-x-ffffff.lock",
      "notes.txt",
  };
  for (const std::string& name : removed) touch(name);
  for (const std::string& name : kept) touch(name);
  const int held = open(dir_.file(gone + "-cccccc.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  StatsFile fresh = StatsFile::reserve();
  close(held);
  std::vector<std::string> expected = kept;
  expected.push_back(fs::path(fresh.path()).filename().string() + ".lock");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
}

}  // namespace
}  // namespace qm::test
