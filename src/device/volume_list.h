// The mounted volumes that could be a PSP's memory stick, for the copy after a run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One line of /proc/self/mountinfo, escapes decoded.
struct MountEntry {
  std::string root;       // the folder of the file system mounted here; "/" for a whole volume
  std::string mountPath;  // where it is mounted
  std::string fsType;     // "vfat", "ext4", "fuse.sshfs", ...
  std::string source;     // "/dev/sdb1", "tmpfs", "server:/share", ...
  bool readOnly = false;  // "ro" in the mount options or in the file system's own options
};

// A volume offered to the user. The mount path is its identity (the settings keep it as
// pspDriver).
struct Volume {
  std::string mountPath;
  std::string device;        // "/dev/sdb1"
  std::string label;         // file system label, empty when it has none
  bool holdsMpRoot = false;  // already has an MP_ROOT folder: most likely a PSP
  std::string displayName;   // "LABEL (/media/u/LABEL)", with " - PSP" for a likely PSP
};

// How a volume's label and its MP_ROOT folder are found; replaceable for tests.
struct VolumeProbe {
  // Label of a block device ("/dev/sdb1"), empty when it has none.
  std::function<std::string(const std::string& device)> labelOf;
  // True when the folder at the mount path holds a top-level MP_ROOT folder (any case).
  std::function<bool(const std::string& mountPath)> holdsMpRoot;
  // True when the kernel flags the device's disk as removable (a stick, a card).
  std::function<bool(const std::string& device)> isRemovable;
};

// Reads labels from /dev/disk/by-label and looks for MP_ROOT on the mounted folder.
VolumeProbe SystemVolumeProbe();

// Undoes the octal escapes of mountinfo fields ("\040" for a blank, "\011", "\012", "\134").
std::string DecodeMountEscapes(std::string_view field);
// Undoes the "\x20"-style escapes of the names in /dev/disk/by-label.
std::string DecodeLabelEscapes(std::string_view name);

// Every well-formed line of a mountinfo text; malformed lines are passed over.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// True for a writable whole volume of a local block device (FAT, exFAT, NTFS, ext, ...);
// false for pseudo, network and optical file systems, read-only mounts and bind mounts of
// a volume's subfolders.
bool IsCandidateMount(const MountEntry& entry);

// True for the folders where the desktop and the user mount sticks and disks: below
// /media, /run/media and /mnt (and /mnt itself).
bool IsUserMountPath(const std::string& mountPath);
// True for the system's own mounts (/, /boot, /home, /usr, /var, ...), which are never
// offered, removable or not.
bool IsSystemMountPath(const std::string& mountPath);
// True when sysfs flags the disk holding the block device (a partition's parent) as
// removable; sysBlockDir is "/sys/class/block" outside tests.
bool IsRemovableDevice(const std::string& device, const std::string& sysBlockDir);

// The candidate volumes of a mountinfo text in mount order: user-mounted or removable
// volumes only, never the system's own mounts. Where several mounts share a
// mount path only the last (the one that is visible) counts.
std::vector<Volume> ListVolumes(std::string_view mountInfoText, const VolumeProbe& probe);

// This process's /proc/self/mountinfo; empty when it cannot be read.
std::string ReadMountInfoText();
// ListVolumes on this process's /proc/self/mountinfo with the system probe. Empty when
// the mount table cannot be read.
std::vector<Volume> ListMountedVolumes();

// Index of the volume whose mount path is pspDriver (a trailing '/' does not matter), or
// -1 when none is.
int FindPreselected(const std::vector<Volume>& volumes, const std::string& pspDriver);

// The label whose symlink in byLabelDir resolves to the same device as `device`; empty when
// there is none. Used by the system probe with "/dev/disk/by-label".
std::string LabelFromByLabelDir(const std::string& byLabelDir, const std::string& device);

// True when `folder` holds a subfolder named MP_ROOT in any mix of cases.
bool HasMpRootFolder(const std::string& folder);

}  // namespace qm
