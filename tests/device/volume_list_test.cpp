/*
 * Exercises volume listing end to end. ParseMountInfo turns mountinfo text into entries, and
 * ListVolumes filters them with a VolumeProbe, a set of callbacks for labels, MP_ROOT folders and
 * removable flags. FindPreselected picks a stored path out of the result. IsRemovableDevice,
 * LabelFromByLabelDir, HasMpRootFolder and the escape decoders are tested on their own against
 * temporary folders, so the listing tests can use fixed callbacks.
 */
#include "device/volume_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "device_test_support.h"

namespace qm {
namespace {

using ::testing::ElementsAre;

// A desktop with a PSP, a labelled stick, an unlabelled exFAT card, an NTFS disk through
// FUSE and the system disk, among everything else a mount table holds.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=100k\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "29 28 0:26 / /run rw,nosuid - tmpfs tmpfs rw,size=4k,mode=755\n"
    "30 28 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "31 28 7:0 / /snap/core/1 ro,nodev - squashfs /dev/loop0 ro\n"
    "32 28 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
    "33 28 0:41 / /home/u/nfs rw - nfs4 server:/export rw,vers=4.2\n"
    "34 28 0:42 / /home/u/share rw - cifs //server/share rw\n"
    "35 28 0:43 / /home/u/remote rw - fuse.sshfs u@host:/ rw,user_id=0\n"
    "36 28 11:0 / /media/u/DVD ro,nosuid - iso9660 /dev/sr0 ro\n"
    "37 28 11:1 / /media/u/BLURAY rw,nosuid - udf /dev/sr1 rw\n"
    "38 28 8:49 / /media/u/LOCKED ro,nosuid shared:5 - vfat /dev/sdd1 rw\n"
    "39 28 8:65 / /media/u/ERRORS rw,nosuid - vfat /dev/sde1 ro,fmask=0022\n"
    "40 28 254:0 /srv/data /home/u/data rw - ext4 /dev/nvme0n1p2 rw\n"
    "41 28 8:1 / /media/u/PSP rw,nosuid,nodev shared:7 master:3 - vfat /dev/sdb1 "
    "rw,fmask=0022\n"
    "42 28 8:17 / /media/u/MY\\040STICK rw,nosuid - vfat /dev/sdc1 rw\n"
    "43 28 8:33 / /run/media/u/3A4F-1B2C rw,nosuid - exfat /dev/sdf1 rw\n"
    "44 28 8:81 / /mnt/win rw - fuseblk /dev/sdg1 rw,user_id=0,allow_other\n"
    "45 28 8:97 / /mnt/covered rw - ext4 /dev/sdh1 rw\n"
    "46 28 0:50 / /mnt/covered rw - tmpfs tmpfs rw\n"
    "47 28 0:51 / /mnt/tmpfs-named-like-a-disk rw - tmpfs /dev/fake rw\n"
    "garbage line\n"
    "48 28 8:1 / /media/u/short rw\n";

// Labels come only from the map, so the exFAT card and the NTFS disk have none. Only the PSP's
// path holds MP_ROOT, and no device is removable.
VolumeProbe FakeProbe() {
  VolumeProbe probe;
  probe.labelOf = [](const std::string& device) {
    static const std::map<std::string, std::string> labels = {
        {"/dev/sdb1", "PSP"}, {"/dev/sdc1", "MY STICK"}, {"/dev/nvme0n1p2", "system"}};
    auto it = labels.find(device);
    return it == labels.end() ? std::string() : it->second;
  };
  probe.holdsMpRoot = [](const std::string& mountPath) { return mountPath == "/media/u/PSP"; };
  probe.isRemovable = [](const std::string&) { return false; };
  return probe;
}

std::vector<std::string> DisplayNames(const std::vector<Volume>& volumes) {
  std::vector<std::string> names;
  for (const Volume& v : volumes) names.push_back(v.displayName);
  return names;
}

TEST(VolumeList, OffersWritableLocalVolumesWithTheirLabelsAndPaths) {
  std::vector<Volume> volumes = ListVolumes(kMountInfo, FakeProbe());
  // Each name is the label, or the last part of the device path when there is none, followed by
  // the mount path in brackets. A volume holding MP_ROOT also gets " - PSP". Every other line of
  // kMountInfo is absent from the list, including read-only mounts, the system disk, network
  // shares and virtual file systems.
  EXPECT_THAT(DisplayNames(volumes),
              ElementsAre("PSP (/media/u/PSP) - PSP", "MY STICK (/media/u/MY STICK)",
                          "sdf1 (/run/media/u/3A4F-1B2C)", "sdg1 (/mnt/win)"));
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_EQ(volumes[0].mountPath, "/media/u/PSP");
  EXPECT_EQ(volumes[0].device, "/dev/sdb1");
  EXPECT_TRUE(volumes[0].holdsMpRoot);
  // The \040 from the mount table has been decoded to a space.
  EXPECT_EQ(volumes[1].mountPath, "/media/u/MY STICK");
  EXPECT_FALSE(volumes[1].holdsMpRoot);
}

// A machine's own disks beside two sticks: one mounted by the desktop, one by hand in a
// folder of its own that only the kernel's removable flag marks as a stick.
constexpr std::string_view kSystemAndSticks =
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda1 rw\n"
    "29 28 254:1 / /boot rw - ext4 /dev/vda2 rw\n"
    "30 29 254:2 / /boot/efi rw - vfat /dev/vda3 rw\n"
    "31 28 254:3 / /home rw - ext4 /dev/vda4 rw\n"
    "32 28 254:4 / /usr rw - xfs /dev/vda5 rw\n"
    "33 28 254:5 / /var rw - btrfs /dev/vda6 rw\n"
    "34 28 254:6 / /srv/data rw - ext4 /dev/vdb1 rw\n"
    "35 28 254:7 / /data rw - ext4 /dev/vdc1 rw\n"
    "36 28 8:1 / /media/u/STICK rw,nosuid - vfat /dev/sdb1 rw\n"
    "37 28 8:17 / /stick rw - vfat /dev/sdc1 rw\n"
    "38 28 8:33 / /home/u/card rw - exfat /dev/sdd1 rw\n"
    "39 28 8:49 / /var/cache/odd rw - vfat /dev/sde1 rw\n"
    "40 28 8:65 / /mnt rw - vfat /dev/sdf1 rw\n";

TEST(VolumeList, OffersStickAndUserMountsButNeverTheSystemsOwn) {
  // Only isRemovable is set in this probe.
  VolumeProbe probe;
  // Every device but the system disk's claims to be removable, as some USB disks and
  // virtual machines do: the system's mount points still keep theirs out.
  probe.isRemovable = [](const std::string& device) { return !device.starts_with("/dev/vd"); };
  std::vector<std::string> paths;
  for (const Volume& v : ListVolumes(kSystemAndSticks, probe)) paths.push_back(v.mountPath);
  // /var/cache/odd stays out although its device claims to be removable, because it lies under a
  // system folder.
  EXPECT_THAT(paths, ElementsAre("/media/u/STICK", "/stick", "/home/u/card", "/mnt"));

  // Without a removable callback, /stick and /home/u/card are no longer offered, while
  // /media/u/STICK and /mnt still are.
  probe.isRemovable = nullptr;  // no flags known: the desktop's and the user's folders only
  paths.clear();
  for (const Volume& v : ListVolumes(kSystemAndSticks, probe)) paths.push_back(v.mountPath);
  EXPECT_THAT(paths, ElementsAre("/media/u/STICK", "/mnt"));

  // /var/lib/x shows that paths under /var count as system. /media and /run/media are system only
  // as themselves.
  for (const char* system :
       {"/", "/boot", "/boot/efi", "/home", "/usr", "/var/lib/x", "/run", "/media", "/run/media"}) {
    EXPECT_TRUE(IsSystemMountPath(system)) << system;
  }
  // /home/u/card is not a system path although /home is, so /home matches only itself.
  for (const char* user : {"/media/u/X", "/run/media/u/X", "/mnt", "/mnt/x", "/home/u/card"}) {
    EXPECT_FALSE(IsSystemMountPath(user)) << user;
  }
}

TEST(VolumeList, ReadsTheRemovableFlagOfAPartitionsDisk) {
  test::TempFolder folder;
  // sysfs: the partition's folder lies inside its disk's, which holds the flag.
  for (const char* sub :
       {"devices", "devices/sdb", "devices/sdb/sdb1", "devices/vda", "devices/vda/vda1", "class"}) {
    // Builds a miniature sysfs. class holds links named after each device and pointing into
    // devices, where a partition's folder sits inside its disk's folder.
    test::MakeFolder(folder / sub);
  }
  test::WriteFile(folder / "devices/sdb/removable", "1\n");
  test::WriteFile(folder / "devices/vda/removable", "0\n");
  // The link targets are relative, so they resolve from the class folder.
  ASSERT_EQ(symlink("../devices/sdb/sdb1", (folder / "class/sdb1").c_str()), 0);
  ASSERT_EQ(symlink("../devices/sdb", (folder / "class/sdb").c_str()), 0);
  ASSERT_EQ(symlink("../devices/vda/vda1", (folder / "class/vda1").c_str()), 0);
  // sdb1's own folder has no removable file, so the flag is read from its parent sdb, whose "1"
  // means true.
  EXPECT_TRUE(IsRemovableDevice("/dev/sdb1", folder / "class"));
  EXPECT_TRUE(IsRemovableDevice("/dev/sdb", folder / "class"));
  EXPECT_FALSE(IsRemovableDevice("/dev/vda1", folder / "class"));
  // A device with no link in class gives false.
  EXPECT_FALSE(IsRemovableDevice("/dev/nothing", folder / "class"));
}

TEST(VolumeList, PreselectsTheStoredMountPath) {
  std::vector<Volume> volumes = ListVolumes(kMountInfo, FakeProbe());
  // The result is an index into the list, or -1 when nothing matches.
  EXPECT_EQ(FindPreselected(volumes, "/media/u/MY STICK"), 1);
  // A trailing slash on the stored path still matches.
  EXPECT_EQ(FindPreselected(volumes, "/media/u/PSP/"), 0);
  EXPECT_EQ(FindPreselected(volumes, "/media/u/GONE"), -1);
  EXPECT_EQ(FindPreselected(volumes, ""), -1);
}

TEST(VolumeList, ParsesFieldsAndReadOnlyFlags) {
  std::vector<MountEntry> entries = ParseMountInfo(kMountInfo);
  // Of the 25 lines, "garbage line" and the line that stops after its mount options are dropped,
  // leaving 23 entries; counting from 0, the PSP's is index 16.
  ASSERT_EQ(entries.size(), 23u);  // the two malformed lines are passed over
  const MountEntry& psp = entries[16];
  EXPECT_EQ(psp.mountPath, "/media/u/PSP");
  EXPECT_EQ(psp.fsType, "vfat");
  EXPECT_EQ(psp.source, "/dev/sdb1");
  EXPECT_EQ(psp.root, "/");
  EXPECT_FALSE(psp.readOnly);
  // Entries 13 and 14 are the LOCKED and ERRORS mounts.
  EXPECT_TRUE(entries[13].readOnly);  // "ro" among the mount options
  EXPECT_TRUE(entries[14].readOnly);  // "ro" among the file system's own options
  // The bind mount at /home/u/data keeps the source file system's subfolder as its root.
  EXPECT_EQ(entries[15].root, "/srv/data");
}

TEST(VolumeList, DecodesEscapes) {
  // Mount escapes are a backslash and three octal digits: \040 space, \011 tab, \012 newline, \134
  // backslash.
  EXPECT_EQ(DecodeMountEscapes("/media/u/A\\040B\\011C\\012D\\134E"), "/media/u/A B\tC\nD\\E");
  // A sequence cut short, or with digits outside 0–7, stays as written.
  EXPECT_EQ(DecodeMountEscapes("/trailing\\04"), "/trailing\\04");
  EXPECT_EQ(DecodeMountEscapes("/not\\999octal"), "/not\\999octal");
  // Label escapes are \x and two hex digits; \x2f gives a slash.
  EXPECT_EQ(DecodeLabelEscapes("MY\\x20STICK\\x2fX"), "MY STICK/X");
  EXPECT_EQ(DecodeLabelEscapes("A\\x2"), "A\\x2");
  EXPECT_EQ(DecodeLabelEscapes("A\\xZZ"), "A\\xZZ");
}

TEST(VolumeList, FindsLabelsByResolvingTheLabelLinks) {
  test::TempFolder folder;
  test::MakeFolder(folder / "dev");
  test::MakeFolder(folder / "by-label");
  test::WriteFile(folder / "dev/sdz1", "");
  test::WriteFile(folder / "dev/sdz2", "");
  // The relative target resolves from the by-label folder to dev/sdz1, and the link name decodes
  // to "MY PSP".
  ASSERT_EQ(symlink("../dev/sdz1", (folder / "by-label/MY\\x20PSP").c_str()), 0);
  // The dangling link must not stop the search. sdz2 has no link at all, so its label is empty.
  ASSERT_EQ(symlink("../dev/missing", (folder / "by-label/DANGLING").c_str()), 0);

  EXPECT_EQ(LabelFromByLabelDir(folder / "by-label", folder / "dev/sdz1"), "MY PSP");
  EXPECT_EQ(LabelFromByLabelDir(folder / "by-label", folder / "dev/sdz2"), "");
  // A missing folder gives an empty label.
  EXPECT_EQ(LabelFromByLabelDir(folder / "no-such-dir", folder / "dev/sdz1"), "");
}

TEST(VolumeList, RecognisesMpRootInAnyCaseOnlyAsAFolder) {
  test::TempFolder psp;
  test::TempFolder plain;
  test::TempFolder impostor;
  // A folder named in mixed case still counts.
  test::MakeFolder(psp / "Mp_Root");
  test::MakeFolder(plain / "MUSIC");
  // A plain file with the name does not count.
  test::WriteFile(impostor / "MP_ROOT", "a file");
  EXPECT_TRUE(HasMpRootFolder(psp.path()));
  EXPECT_FALSE(HasMpRootFolder(plain.path()));
  EXPECT_FALSE(HasMpRootFolder(impostor.path()));
  // Nor does a path that does not exist.
  EXPECT_FALSE(HasMpRootFolder(plain / "gone"));
}

}  // namespace
}  // namespace qm
