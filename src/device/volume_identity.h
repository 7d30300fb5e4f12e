// Which memory stick a mount path holds, as a name that stays the same from one plugging
// in to the next: the file system's UUID (a FAT stick's volume serial), else its label.
// A row of the window remembers it with the movie it copied there.
#pragma once

#include <string>

namespace qm {

// Where the identity is looked up; replaceable for tests.
struct VolumeIdentityProbe {
  std::string mountInfoPath = "/proc/self/mountinfo";
  std::string byUuidDir = "/dev/disk/by-uuid";    // udev's links, named by UUID
  std::string byLabelDir = "/dev/disk/by-label";  // and by label
};

// "UUID=1234-ABCD" or "LABEL=PSP" for the volume mounted at mountPath, or "" when neither
// can be found (a plain folder, a network share, no udev and an unreadable device). The
// UUID comes from udev's links, else from the FAT boot sector when the device (or a
// loop-mounted or FUSE-mounted image) can be read; the label from udev's links.
std::string VolumeIdentityOf(const std::string& mountPath, const VolumeIdentityProbe& probe = {});

// The volume serial of a FAT12/16/32 boot sector ("1234-ABCD", as blkid shows it), or ""
// when the 512 bytes are not one or carry no serial.
std::string FatVolumeSerial(const unsigned char* bootSector512);

}  // namespace qm
