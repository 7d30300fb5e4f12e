/*
 * Tests DiffVolumes and MountWatcher. DiffVolumes compares an old and a new volume list and
 * reports which entries were removed and which arrived. MountWatcher takes a change callback, a
 * function that lists the current volumes, and optionally a mount table path to watch; start reads
 * the initial volumes and runs a watching thread until stop. The last test bind-mounts and
 * unmounts a folder inside a private mount namespace. It waits on a condition variable until the
 * callback, called from the watcher's thread, has reported each change.
 */
#include "device/mount_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "device_test_support.h"

namespace qm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The device is fixed and the display name defaults to the mount path, so two volumes built on one
// path compare equal unless a name is given.
Volume V(const std::string& mountPath, const std::string& name = "") {
  Volume v;
  v.mountPath = mountPath;
  v.device = "/dev/x";
  v.displayName = name.empty() ? mountPath : name;
  return v;
}

std::vector<std::string> Paths(const std::vector<Volume>& volumes) {
  std::vector<std::string> paths;
  for (const Volume& v : volumes) paths.push_back(v.mountPath);
  return paths;
}

TEST(DiffVolumes, ReportsArrivalsRemovalsAndChangedEntries) {
  // "/c" is in both lists under different names, so it counts as removed and as arrived; "/a" is
  // unchanged and appears in neither.
  VolumeChange change =
      DiffVolumes({V("/a"), V("/b"), V("/c", "old name")}, {V("/a"), V("/c", "new name"), V("/d")});
  EXPECT_THAT(Paths(change.removed), ElementsAre("/b", "/c"));
  EXPECT_THAT(Paths(change.arrived), ElementsAre("/c", "/d"));

  change = DiffVolumes({V("/a")}, {V("/a")});
  EXPECT_THAT(change.arrived, IsEmpty());
  EXPECT_THAT(change.removed, IsEmpty());
}

TEST(MountWatcher, StopsPromptlyWhileWaitingAndReportsNothingWithoutAChange) {
  // A plain file never raises the mount table's change event, so the thread sits in
  // poll() until stop() wakes it.
  test::TempFolder folder;
  // An empty regular file serves as the mount table, so there are no real mounts to change.
  test::WriteFile(folder / "mountinfo", "");
  int calls = 0;
  MountWatcher watcher([&calls](const VolumeChange&) { ++calls; },
                       [] { return std::vector<Volume>{V("/media/u/PSP")}; }, folder / "mountinfo");
  std::string error;
  ASSERT_TRUE(watcher.start(&error)) << error;
  // A second start fails while the watcher is already running.
  EXPECT_FALSE(watcher.start(&error));
  EXPECT_THAT(Paths(watcher.initialVolumes()), ElementsAre("/media/u/PSP"));
  watcher.stop();
  // stop twice must be harmless.
  watcher.stop();
  EXPECT_EQ(calls, 0);
}

TEST(MountWatcher, FailsToStartWithoutAMountTable) {
  MountWatcher watcher([](const VolumeChange&) {}, [] { return std::vector<Volume>{}; },
                       "/nonexistent/mountinfo");
  std::string error;
  EXPECT_FALSE(watcher.start(&error));
  // The error message names the mount table path that could not be opened.
  EXPECT_THAT(error, ::testing::HasSubstr("/nonexistent/mountinfo"));
}

// Lists every mount below `folder` as a volume: a bind mount of a temporary folder is not a
// candidate for the PSP list, but it changes the mount table all the same.
std::vector<Volume> MountsBelow(const std::string& folder) {
  // This reads the calling process's own table; inside the forked child, that is the private
  // namespace.
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Volume> volumes;
  for (const MountEntry& entry : ParseMountInfo(text.str())) {
    // Appending "/" keeps the folder itself, and siblings whose names only begin with it, out of
    // the list.
    if (entry.mountPath.starts_with(folder + "/")) {
      volumes.push_back(V(entry.mountPath));
    }
  }
  return volumes;
}

// Runs in a private mount namespace: mounts and unmounts a folder while watching.
std::string WatchABindMount(const std::string& folder) {
  // The mutex, condition variable and changes list are shared between the watcher's thread and
  // this function.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VolumeChange> changes;
  MountWatcher watcher(
      [&](const VolumeChange& change) {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(change);
        changed.notify_all();
      },
      [folder] { return MountsBelow(folder); });
  std::string error;
  if (!watcher.start(&error)) return "Start failed: " + error;
  if (!watcher.initialVolumes().empty()) return "unexpected volumes before the mount";

  std::string source = folder + "/source";
  // The blank in the path checks the parsing: mountinfo writes a space as an octal escape, and the
  // reported path must match the target exactly.
  std::string target = folder + "/target with blank";
  test::MakeFolder(source);
  test::MakeFolder(target);
  auto waitFor = [&](size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // Generous: only a lost event makes this wait run out.
    return changed.wait_for(lock, std::chrono::seconds(20),
                            [&] { return changes.size() >= count; });
  };
  // Bind-mounting needs privileges that even a private namespace may not grant, so a failure here
  // is a skip.
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("SKIP: cannot bind-mount: ") + std::strerror(errno);
  }
  // Waiting for one change, then two, makes sure the mount and the unmount are reported as
  // separate changes.
  if (!waitFor(1)) return "no change reported after the mount";
  if (umount(target.c_str()) != 0) return std::string("umount failed: ") + std::strerror(errno);
  if (!waitFor(2)) return "no change reported after the unmount";
  // The watcher is stopped before the lock below is taken, since its callback takes the same
  // mutex.
  watcher.stop();

  std::lock_guard<std::mutex> lock(mutex);
  // Exactly two changes: any extra report also fails the test.
  if (changes.size() != 2) return "expected two changes, got " + std::to_string(changes.size());
  if (Paths(changes[0].arrived) != std::vector<std::string>{target} ||
      !changes[0].removed.empty()) {
    return "the mount was not reported as one arrival of " + target;
  }
  if (Paths(changes[1].removed) != std::vector<std::string>{target} ||
      !changes[1].arrived.empty()) {
    return "the unmount was not reported as one removal of " + target;
  }
  return "";
}

TEST(MountWatcher, ReportsARealMountAndUnmount) {
  test::TempFolder folder;
  std::string outcome = test::RunInPrivateMountNamespace(&WatchABindMount, folder.path());
  // substr(6) drops the "SKIP: " prefix so only the reason is shown.
  if (outcome.starts_with("SKIP: ")) GTEST_SKIP() << outcome.substr(6);
  EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace qm
