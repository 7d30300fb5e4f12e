/*
 * Checks how a mounted volume's identity string is found. FatVolumeSerial reads the serial
 * straight from raw FAT boot sectors. VolumeIdentityOf then resolves a mount path through a fake
 * mount table and udev link folders. The fixture points the probe at files in a temporary folder,
 * so each test rewrites the mount table to change what a mount path resolves to.
 */
#include "device/volume_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "device_test_support.h"

namespace qm {
namespace {

enum class Fat { Fat16, Fat32 };

// A boot sector as mkfs.fat writes one, with the serial in its place.
std::string BootSector(Fat kind, uint32_t serial, bool signed55AA = true, bool extended = true) {
  std::string sector(512, '\0');
  const size_t at = kind == Fat::Fat32 ? 67 : 39;
  // The byte before the serial marks an extended boot record; with extended false it is written as
  // 0x28, and the serial beside it must then be ignored.
  sector[at - 1] = extended ? char(0x29) : char(0x28);
  // The serial is stored low byte first: 0xABCD1234 becomes bytes 34 12 CD AB, and is expected
  // back as "ABCD-1234", high half first.
  for (int i = 0; i < 4; ++i) sector[at + size_t(i)] = char((serial >> (8 * i)) & 0xFF);
  sector.replace(kind == Fat::Fat32 ? 82 : 54, 8, kind == Fat::Fat32 ? "FAT32   " : "FAT16   ");
  if (signed55AA) {
    sector[510] = char(0x55);
    sector[511] = char(0xAA);
  }
  return sector;
}

std::string Serial(const std::string& sector) {
  return FatVolumeSerial(reinterpret_cast<const unsigned char*>(sector.data()));
}

TEST(FatVolumeSerialTest, ReadsTheSerialOfBothKindsAndNothingElse) {
  EXPECT_EQ(Serial(BootSector(Fat::Fat32, 0xABCD1234)), "ABCD-1234");
  EXPECT_EQ(Serial(BootSector(Fat::Fat16, 0x00FF0A0B)), "00FF-0A0B");
  // A missing 55AA signature, a non-extended record, or an empty sector each yield an empty string
  // rather than a serial.
  EXPECT_EQ(Serial(BootSector(Fat::Fat32, 0xABCD1234, false)), "");
  EXPECT_EQ(Serial(BootSector(Fat::Fat16, 0xABCD1234, true, false)), "");
  EXPECT_EQ(Serial(std::string(512, '\0')), "");
}

// A mount table naming an image file as the source of a mount path, as a FUSE or loop
// mount of a FAT image has it, and udev's link folders beside it.
class VolumeIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolder(folder_ / "mnt");
    test::MakeFolder(folder_ / "by-uuid");
    test::MakeFolder(folder_ / "by-label");
    // Redirects the probe's mount table and link folders into the temporary folder.
    probe_.mountInfoPath = folder_ / "mountinfo";
    probe_.byUuidDir = folder_ / "by-uuid";
    probe_.byLabelDir = folder_ / "by-label";
  }
  void mountImage(const std::string& content) {
    test::WriteFile(image(), content);
    // The source field of this line is the image file itself, so the boot sector is read from
    // stick.img.
    test::WriteFile(probe_.mountInfoPath,
                    "36 35 98:0 / " + mountPath() + " rw,nosuid - fuseblk " + image() + " rw\n");
  }
  std::string image() const { return folder_ / "stick.img"; }
  std::string mountPath() const { return folder_ / "mnt"; }

  test::TempFolder folder_;
  VolumeIdentityProbe probe_;
};

TEST_F(VolumeIdentityTest, UdevsUuidThenTheBootSectorThenTheLabel) {
  mountImage(BootSector(Fat::Fat32, 0x12345678));
  EXPECT_EQ(VolumeIdentityOf(mountPath(), probe_), "UUID=1234-5678");

  // A by-uuid link whose target is the image wins over the serial in its boot sector.
  ASSERT_EQ(symlink(image().c_str(), (folder_ / "by-uuid/CAFE-0001").c_str()), 0);
  EXPECT_EQ(VolumeIdentityOf(mountPath(), probe_), "UUID=CAFE-0001");
  ASSERT_EQ(unlink((folder_ / "by-uuid/CAFE-0001").c_str()), 0);

  mountImage(std::string(512, 'x'));  // no FAT: only the label is left
  // udev writes the space in the link name as \x20; the identity carries the decoded label.
  ASSERT_EQ(symlink(image().c_str(), (folder_ / "by-label/MY\\x20PSP").c_str()), 0);
  EXPECT_EQ(VolumeIdentityOf(mountPath(), probe_), "LABEL=MY PSP");
}

TEST_F(VolumeIdentityTest, APlainFolderOrANetworkShareHasNone) {
  mountImage(BootSector(Fat::Fat32, 0x12345678));
  // The by-uuid folder is not a mount path in the table, so it has no identity.
  EXPECT_EQ(VolumeIdentityOf(folder_ / "by-uuid", probe_), "");
  test::WriteFile(probe_.mountInfoPath,
                  "36 35 0:50 / " + mountPath() + " rw - nfs server:/share rw\n");
  EXPECT_EQ(VolumeIdentityOf(mountPath(), probe_), "");
}

}  // namespace
}  // namespace qm
