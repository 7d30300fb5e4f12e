/*
 * Names the volume mounted at a path by a value that stays the same from one plugging in to the
 * next. VolumeIdentityOf resolves the path, reads the mount table through ReadText and
 * ParseMountInfo, and takes the source of the last entry mounted there. It then tries three
 * sources in turn and stops at the first that yields a value: the udev by-UUID links, the FAT
 * serial from the first 512 bytes read by ReadBootSector and FatVolumeSerial, and the udev
 * by-label links. The probe supplies the three paths, so tests can point them at their own files.
 */
#include "device/volume_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/volume_list.h"

namespace qm {
namespace {

std::string CanonicalPath(const std::string& path) {
  // realpath with a null buffer returns malloc'd memory, so std::free releases it. When the path
  // cannot be resolved, for example because it does not exist, the path is compared as given.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// The first 512 bytes of a device or image; false when it cannot be read (no permission).
bool ReadBootSector(const std::string& path, std::array<unsigned char, 512>& sector) {
  struct stat st {};
  // Only block devices and regular files (images) are read; a folder or a character device gives
  // false.
  if (stat(path.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  size_t have = 0;
  while (have < sector.size()) {
    const ssize_t got = pread(fd, sector.data() + have, sector.size() - have, off_t(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  return have == sector.size();
}

}  // namespace

std::string FatVolumeSerial(const unsigned char* sector) {
  if (sector[510] != 0x55 || sector[511] != 0xAA) return {};
  // The extended boot signature 0x29 says a serial follows: at 39 for FAT12/16, at 67 for
  // FAT32 (whose file system type text stands at 82).
  size_t at = 0;
  if (std::memcmp(sector + 82, "FAT32", 5) == 0 && sector[66] == 0x29) {
    at = 67;
  } else if (std::memcmp(sector + 54, "FAT", 3) == 0 && sector[38] == 0x29) {
    at = 39;
  } else {
    return {};
  }
  // The serial is stored little-endian: bytes CD AB 34 12 at `at` give 0x1234ABCD, which prints as
  // "1234-ABCD".
  const unsigned serial = unsigned(sector[at]) | unsigned(sector[at + 1]) << 8 |
                          unsigned(sector[at + 2]) << 16 | unsigned(sector[at + 3]) << 24;
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

std::string VolumeIdentityOf(const std::string& mountPath, const VolumeIdentityProbe& probe) {
  const std::string wanted = CanonicalPath(mountPath);
  std::string source;
  // The last mount on a path is the one that is seen there.
  for (const MountEntry& entry : ParseMountInfo(ReadText(probe.mountInfoPath))) {
    if (entry.mountPath == wanted) source = entry.source;
  }
  // A source that does not start with '/' (tmpfs, server:/share) has no device node to look up.
  if (source.empty() || source.front() != '/') return {};
  // The by-uuid links are named by UUID, so the label lookup serves as a UUID lookup here.
  if (std::string uuid = LabelFromByLabelDir(probe.byUuidDir, source); !uuid.empty()) {
    return "UUID=" + uuid;
  }
  std::array<unsigned char, 512> sector{};
  if (ReadBootSector(source, sector)) {
    if (std::string serial = FatVolumeSerial(sector.data()); !serial.empty()) {
      return "UUID=" + serial;
    }
  }
  if (std::string label = LabelFromByLabelDir(probe.byLabelDir, source); !label.empty()) {
    return "LABEL=" + label;
  }
  return {};
}

}  // namespace qm
