/*
 * Turns the mount table into the list of volumes offered for the copy. ParseMountInfo splits
 * mountinfo lines into MountEntry values with their escapes undone. ListVolumes walks those
 * entries from the last, keeps one per mount path, and filters each through IsCandidateMount,
 * IsSystemMountPath, and then IsUserMountPath or the probe's removability test. Each kept entry
 * becomes a Volume with the probe's label and MP_ROOT answers. SystemVolumeProbe wires those
 * answers to /dev/disk/by-label, sysfs and the mounted folder, and ListMountedVolumes joins that
 * probe with the live table.
 */
#include "device/volume_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "device/folder_names.h"
#include "settings/psp_layout.h"

namespace qm {

namespace {

// Up to maxBytes of a file's text; empty when it cannot be read. Kernel files such as
// mountinfo and sysfs flags come in several reads.
std::string ReadFileText(const std::string& path, size_t maxBytes) {
  // The closer holds the fd's address and closes it on every return, including after the loop
  // breaks.
  struct FdCloser {
    void operator()(const int* fd) const { close(*fd); }
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const std::unique_ptr<const int, FdCloser> closer(&fd);
  std::string text;
  std::array<char, 16384> buffer{};
  while (text.size() < maxBytes) {
    // Each read asks for at most the bytes still allowed, so text never grows past maxBytes.
    const ssize_t got = read(fd, buffer.data(), std::min(buffer.size(), maxBytes - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  return text;
}

// Local disk file systems a PSP or another stick or disk may carry. Everything else
// (proc, sysfs, tmpfs, overlay, squashfs, cgroup, nfs, cifs, sshfs, iso9660, udf, ...)
// is not a place to copy movies to.
constexpr std::array<std::string_view, 22> kDiskFileSystems = {
    "vfat",   "msdos", "exfat",    "ntfs",       "ntfs3", "fuseblk", "ext2", "ext3",
    "ext4",   "btrfs", "xfs",      "f2fs",       "hfs",   "hfsplus", "jfs",  "reiserfs",
    "nilfs2", "apfs",  "bcachefs", "fuse.exfat", "ufs",   "minix"};

bool IsDiskFileSystem(std::string_view fsType) {
  for (std::string_view known : kDiskFileSystems) {
    if (fsType == known) return true;
  }
  return false;
}

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits at blanks; mountinfo escapes blanks inside fields, so a plain split is exact.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  // Runs of blanks are skipped, so no field is ever empty.
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Only a whole comma-separated token matches: "errors=remount-ro" does not count as "ro".
bool HasOption(std::string_view options, std::string_view wanted) {
  size_t pos = 0;
  while (pos <= options.size()) {
    size_t end = options.find(',', pos);
    if (end == std::string_view::npos) end = options.size();
    if (options.substr(pos, end - pos) == wanted) return true;
    pos = end + 1;
  }
  return false;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/" stays "/", while "/media/u/" becomes "/media/u".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string DecodeMountEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Exactly three octal digits are needed; "\040" gives 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // A value past 0xff such as "\777" (511) cannot be one byte, so the backslash is copied as
      // is.
      if (value <= 0xff) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::string DecodeLabelEscapes(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // "\x20" gives 2*16+0 = 32; a backslash without two hex digits after 'x' stays literal.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int high = HexValue(name[i + 2]);
      int low = HexValue(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> fields = SplitFields(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // The search for "-" starts after the six fixed fields because any number of optional fields
    // may come between. A line that is too short, or lacks fstype and source after "-", is
    // skipped; this includes the empty text after a final newline.
    if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
    MountEntry entry;
    entry.root = DecodeMountEscapes(fields[3]);
    entry.mountPath = DecodeMountEscapes(fields[4]);
    entry.fsType = DecodeMountEscapes(fields[separator + 1]);
    entry.source = DecodeMountEscapes(fields[separator + 2]);
    std::string_view superOptions =
        separator + 3 < fields.size() ? fields[separator + 3] : std::string_view();
    entry.readOnly = HasOption(fields[5], "ro") || HasOption(superOptions, "ro");
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsCandidateMount(const MountEntry& entry) {
  // Requiring root "/" passes over bind mounts of a subfolder, and requiring the "/dev/" prefix
  // passes over tmpfs and network sources.
  return !entry.readOnly && entry.root == "/" && entry.source.starts_with("/dev/") &&
         IsDiskFileSystem(entry.fsType);
}

namespace {

bool IsAtOrBelow(const std::string& path, std::string_view folder) {
  // "/usr/local" is below "/usr" but "/usrdata" is not, because a '/' must follow the folder.
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

bool IsUserMountPath(const std::string& mountPath) {
  const std::string path = WithoutTrailingSlash(mountPath);
  // The size checks ask for something after "/media/" (7 characters) or "/run/media/" (11), so
  // those folders themselves do not count; /mnt itself does.
  return (path.starts_with("/media/") && path.size() > 7) ||
         (path.starts_with("/run/media/") && path.size() > 11) || IsAtOrBelow(path, "/mnt");
}

bool IsSystemMountPath(const std::string& mountPath) {
  const std::string path = WithoutTrailingSlash(mountPath);
  // Whole trees that belong to the system, and folders that are the system's when they
  // are mount points themselves (a stick may well be mounted below /home/user).
  for (std::string_view tree : {"/boot", "/efi", "/usr", "/var", "/etc", "/opt", "/srv", "/nix",
                                "/snap", "/gnu", "/sysroot", "/proc", "/sys", "/dev", "/run"}) {
    // /run/media is cut out of the /run tree so that desktop mounts there are not taken for system
    // ones.
    if (IsAtOrBelow(path, tree) && !path.starts_with("/run/media/")) return true;
  }
  for (std::string_view folder : {"/", "/home", "/root", "/tmp", "/media", "/run/media"}) {
    if (path == folder) return true;
  }
  return false;
}

bool IsRemovableDevice(const std::string& device, const std::string& sysBlockDir) {
  // /dev/sdb1 -> sdb1; the node may be a link (/dev/disk/by-id/...).
  char resolved[PATH_MAX];
  // realpath writes into a PATH_MAX buffer; when it fails, the device string is used as written.
  const std::string node = realpath(device.c_str(), resolved) != nullptr ? resolved : device;
  const std::string name = BaseName(node);
  if (name.empty()) return false;
  char entry[PATH_MAX];
  const std::string link = sysBlockDir + "/" + name;
  // Without a sysfs entry for the name, the device counts as not removable.
  if (realpath(link.c_str(), entry) == nullptr) return false;
  // A whole disk has the flag itself; a partition's folder sits inside its disk's.
  std::string flag = ReadFileText(std::string(entry) + "/removable", 64);
  if (flag.empty()) flag = ReadFileText(std::string(entry) + "/../removable", 64);
  // The flag file reads "1" or "0", and only a leading '1' counts.
  return !flag.empty() && flag[0] == '1';
}

std::vector<Volume> ListVolumes(std::string_view mountInfoText, const VolumeProbe& probe) {
  std::vector<MountEntry> entries = ParseMountInfo(mountInfoText);
  std::vector<Volume> volumes;
  // Walk backwards so that the last mount on a path hides the earlier ones.
  std::unordered_set<std::string> seenPaths;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const MountEntry& entry = *it;
    // The path is marked seen before the candidate check. An earlier mount hidden by a later,
    // non-candidate one, such as a tmpfs over /media/u/PSP, is therefore passed over too.
    if (!seenPaths.insert(entry.mountPath).second || !IsCandidateMount(entry)) continue;
    if (IsSystemMountPath(entry.mountPath)) continue;
    // Outside the user folders, a volume is kept only when the probe has isRemovable and it
    // answers true.
    if (!IsUserMountPath(entry.mountPath) &&
        !(probe.isRemovable && probe.isRemovable(entry.source))) {
      continue;
    }
    Volume volume;
    volume.mountPath = entry.mountPath;
    volume.device = entry.source;
    if (probe.labelOf) volume.label = probe.labelOf(entry.source);
    if (probe.holdsMpRoot) volume.holdsMpRoot = probe.holdsMpRoot(entry.mountPath);
    // With no label, /dev/sdb1 at /mnt/x gives "sdb1 (/mnt/x)". With label PSP and an MP_ROOT
    // folder, the result is "PSP (/media/u/PSP) - PSP".
    std::string name = volume.label.empty() ? BaseName(volume.device) : volume.label;
    volume.displayName = name + " (" + volume.mountPath + ")";
    if (volume.holdsMpRoot) volume.displayName += " - PSP";
    volumes.push_back(std::move(volume));
  }
  // The volumes were collected from the end, so reversing them restores mount order.
  std::reverse(volumes.begin(), volumes.end());
  return volumes;
}

std::string ReadMountInfoText() {
  // SIZE_MAX lifts the cap so the whole table is read.
  return ReadFileText("/proc/self/mountinfo", SIZE_MAX);
}

std::vector<Volume> ListMountedVolumes() {
  return ListVolumes(ReadMountInfoText(), SystemVolumeProbe());
}

int FindPreselected(const std::vector<Volume>& volumes, const std::string& pspDriver) {
  if (pspDriver.empty()) return -1;
  // For example, "/media/u/PSP/" matches a volume at "/media/u/PSP".
  std::string wanted = WithoutTrailingSlash(pspDriver);
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (WithoutTrailingSlash(volumes[i].mountPath) == wanted) return static_cast<int>(i);
  }
  return -1;
}

std::string LabelFromByLabelDir(const std::string& byLabelDir, const std::string& device) {
  struct stat deviceStat {};
  // A device that cannot be stat'ed yields no label.
  if (stat(device.c_str(), &deviceStat) != 0) return {};
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> dir(opendir(byLabelDir.c_str()));
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The links point at the device nodes; compare the nodes, not the spellings.
    struct stat linkStat {};
    if (stat((byLabelDir + "/" + name).c_str(), &linkStat) != 0) continue;
    // stat follows each link. A block device matches a link that resolves to the same device
    // number; anything else, such as an image file, must be the same file by st_dev and inode. The
    // first match in readdir order wins.
    bool same = S_ISBLK(deviceStat.st_mode)
                    ? S_ISBLK(linkStat.st_mode) && linkStat.st_rdev == deviceStat.st_rdev
                    : linkStat.st_dev == deviceStat.st_dev && linkStat.st_ino == deviceStat.st_ino;
    if (same) return DecodeLabelEscapes(name);
  }
  return {};
}

bool HasMpRootFolder(const std::string& folder) {
  return !FindSubfolderIgnoringCase(folder, kPspRootFolder).empty();
}

VolumeProbe SystemVolumeProbe() {
  VolumeProbe probe;
  // Each probe function binds a fixed system path; tests build their own VolumeProbe instead.
  probe.labelOf = [](const std::string& device) {
    return LabelFromByLabelDir("/dev/disk/by-label", device);
  };
  probe.holdsMpRoot = [](const std::string& mountPath) { return HasMpRootFolder(mountPath); };
  probe.isRemovable = [](const std::string& device) {
    return IsRemovableDevice(device, "/sys/class/block");
  };
  return probe;
}

}  // namespace qm
