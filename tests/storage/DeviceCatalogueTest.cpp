// The device catalogue on a fake system tree: which devices are cards, their
// numbers, drive keys and partitions, mount detection and the raw-write guard.
#include "StorageTestSupport.h"
#include "storage/CStoReader.h"
#include "storage/platform/DeviceCatalogue.h"
#include "storage/platform/MountTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kEightGiB = 16777216;  // sectors

// The fake machine has one fixed disk, one removable card with two partitions, an empty reader, an
// SD slot, and devices that must not be offered. Tests build their own catalogue after SetUp has
// filled the tree, and may change the tree afterwards to see what the catalogue notices.
class Catalogue : public testing::Test {
protected:
    void SetUp() override {
        system.AddDisk({"sda", false, 500118192, "8:0", "ATA", "Samsung SSD", ""});
        system.AddPartition("sda", "sda1", 1, 500116144, "8:1");
        system.AddDisk({"sdb", true, kEightGiB, "8:16", "Generic", "STORAGE DEVICE", ""});
        system.AddPartition("sdb", "sdb1", 1, 262144, "8:17");
        // The two partitions fill the card: 262144 sectors, which is 128 MiB, and the rest.
        system.AddPartition("sdb", "sdb2", 2, kEightGiB - 262144, "8:18");
        // A size of 0 sectors stands for a reader without a medium.
        system.AddDisk({"sdc", true, 0, "8:32", "Generic", "Empty Reader", ""});
        system.AddDisk({"mmcblk0", false, 31116288, "179:0", "", "SD32G", "SD"});
        system.AddPartition("mmcblk0", "mmcblk0p1", 1, 31116288, "179:1");
        system.AddDisk({"mmcblk1", false, 61071360, "179:8", "", "eMMC", "MMC"});
        system.AddDisk({"mmcblk1boot0", false, 8192, "179:16", "", "", ""});
        system.AddDisk({"loop0", false, 0, "7:0", "", "", ""});
        system.AddDisk({"zram0", false, 8388608, "253:0", "", "", ""});
        // The mount table writes a space as the octal escape \040. Only sdb1 of the card is
        // mounted, which is enough to make the whole of sdb count as mounted in the tests below.
        system.SetMounts(
            "/dev/sda1 / ext4 rw,relatime 0 0\n"
            "proc /proc proc rw 0 0\n" +
            system.DevicePath("sdb1") + " /media/user/KV\\040DISK vfat rw,nosuid 0 0\n");
    }

    // Makes up the stat result of a device that need not exist on this machine. The major and
    // minor numbers are what ties it to an entry of the fake tree.
    static struct stat Status(mode_t type, unsigned major, unsigned minor) {
        struct stat status {};
        status.st_mode = type | 0600;
        status.st_rdev = makedev(major, minor);
        return status;
    }

    ScratchDir dir;
    FakeSystem system{dir.path() / "system"};
};

}  // namespace

// Of the eight disks, two remain. The fixed disk, the empty reader, the MMC device with its boot
// area, the loop device and the zram device drop out.
TEST_F(Catalogue, OffersRemovableDisksAndSdSlotsWithAMediumOnly) {
    DeviceCatalogue catalogue(system.Paths());
    std::vector<CardDevice> cards = catalogue.Cards();
    ASSERT_EQ(cards.size(), 2u);

    // In name order: mmcblk0, then sdb.
    EXPECT_EQ(cards[0].diskNumber, 0);
    EXPECT_EQ(cards[0].driveKey, system.DevicePath("mmcblk0")) << "SD slots count although not removable";
    EXPECT_EQ(cards[0].model, "SD32G");

    EXPECT_EQ(cards[1].diskNumber, 1);
    EXPECT_EQ(cards[1].kind, CardDevice::Kind::kBlockDevice);
    EXPECT_EQ(cards[1].driveKey, system.DevicePath("sdb"));
    EXPECT_EQ(cards[1].devicePath, system.DevicePath("sdb"));
    EXPECT_EQ(cards[1].sectors, kEightGiB);
    EXPECT_EQ(cards[1].devNumbers, "8:16");
    EXPECT_EQ(cards[1].vendor, "Generic");
    EXPECT_EQ(cards[1].model, "STORAGE DEVICE");
    ASSERT_EQ(cards[1].partitions.size(), 2u);
    EXPECT_EQ(cards[1].partitions[1].devicePath, system.DevicePath("sdb2"));
    EXPECT_EQ(cards[1].partitions[1].number, 2);

    for (const CardDevice& card : cards) {
        EXPECT_NE(card.driveKey, system.DevicePath("sda")) << "a fixed disk is never a card";
    }
}

TEST_F(Catalogue, NumbersStayWithTheirDevicesAcrossRescans) {
    DeviceCatalogue catalogue(system.Paths());
    ScratchDir images;
    const std::string image = images.File("card.img");
    WritePatternFile(image, 4096);
    // Numbers 0 and 1 went to mmcblk0 and sdb, so the first image gets 2. Images and devices share
    // one row of numbers.
    EXPECT_EQ(catalogue.RegisterImage(image), 2);
    EXPECT_EQ(catalogue.RegisterImage(images.path().string() + "/./card.img"), 2) << "same file, same number";

    // The gap left by sdb is not closed: the image keeps number 2, so a number held by a caller
    // never comes to mean another card.
    system.RemoveDisk("sdb");
    catalogue.Refresh();
    std::vector<CardDevice> cards = catalogue.Cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].diskNumber, 0);
    EXPECT_EQ(cards[1].diskNumber, 2);
    EXPECT_FALSE(catalogue.Entry(1)) << "a pulled card cannot be opened by its old number";

    // The new sdd sits in the tree together with the returning sdb. Number 1 goes back to sdb, and
    // sdd gets the next unused one, 3.
    system.AddDisk({"sdd", true, 1000, "8:48", "", "", ""});
    system.AddDisk({"sdb", true, kEightGiB, "8:16", "", "", ""});
    catalogue.Refresh();
    ASSERT_TRUE(catalogue.Entry(1));
    EXPECT_EQ(catalogue.Entry(1)->driveKey, system.DevicePath("sdb"));
    ASSERT_TRUE(catalogue.Entry(3));
    EXPECT_EQ(catalogue.Entry(3)->driveKey, system.DevicePath("sdd"));

    std::string error;
    EXPECT_EQ(catalogue.RegisterImage(images.File("missing.img"), &error), -1);
    EXPECT_NE(error.find("missing.img"), std::string::npos);
    // A folder exists but is no regular file, so it fails with another message than the missing
    // path.
    EXPECT_EQ(catalogue.RegisterImage(images.path().string(), &error), -1);
    EXPECT_NE(error.find("not a regular file"), std::string::npos);
}

TEST_F(Catalogue, ResolvesDisksPartitionsAndImagesToTheirDisk) {
    DeviceCatalogue catalogue(system.Paths());
    ScratchDir images;
    const std::string image = images.File("card.img");
    // 8192 bytes make the 16 sectors of 512 bytes expected in the table below.
    WritePatternFile(image, 8192);
    ASSERT_EQ(catalogue.RegisterImage(image), 2);
    fs::create_symlink(image, images.File("link.img"));

    // For a partition key the disk number and the sector count are those of the whole card; only
    // the partition number differs.
    struct Case {
        std::string key;
        int disk;
        int partition;
        uint64_t sectors;
    };
    const Case cases[] = {
        {system.DevicePath("sdb"), 1, 0, kEightGiB},
        {system.DevicePath("sdb2"), 1, 2, kEightGiB},
        {system.DevicePath("mmcblk0p1"), 0, 1, 31116288},
        {image, 2, 0, 16},
        {images.File("link.img"), 2, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::optional<DriveResolution> drive = catalogue.ResolveDrive(c.key);
        ASSERT_TRUE(drive);
        EXPECT_EQ(drive->diskNumber, c.disk);
        EXPECT_EQ(drive->partitionNumber, c.partition);
        EXPECT_EQ(drive->sectors, c.sectors);
    }
    // A partition key yields two paths: the volume path stays on the partition, the device path
    // leads to the whole disk.
    EXPECT_EQ(catalogue.ResolveDrive(system.DevicePath("sdb2"))->volumePath, system.DevicePath("sdb2"));
    EXPECT_EQ(catalogue.ResolveDrive(system.DevicePath("sdb2"))->devicePath, system.DevicePath("sdb"));

    // None of these may resolve: a fixed disk, its partition, a bare drive letter, an empty reader
    // and an empty key.
    for (const std::string& key : {system.DevicePath("sda"), system.DevicePath("sda1"), std::string("E"),
                                   system.DevicePath("sdc"), std::string()}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(catalogue.ResolveDrive(key));
    }

    // A card that is gone no longer resolves, under any of its names.
    fs::remove(image);
    // No Refresh comes between the change and the question, so ResolveDrive itself has to check
    // that the card is still present.
    EXPECT_FALSE(catalogue.ResolveDrive(image));
    system.AddDisk({"sdb", true, 0, "8:16", "", "", ""});  // the reader is still there, the card is not
    EXPECT_FALSE(catalogue.ResolveDrive(system.DevicePath("sdb")));
}

TEST_F(Catalogue, NamesTheMountPointsOfACard) {
    DeviceCatalogue catalogue(system.Paths());
    // The card is asked for as a whole disk, and the mount of its partition sdb1 is found.
    std::vector<MountEntry> mounts = catalogue.MountsOf(*catalogue.Entry(1));
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].source, system.DevicePath("sdb1"));
    EXPECT_EQ(mounts[0].mountPoint, "/media/user/KV DISK");
    EXPECT_EQ(mounts[0].type, "vfat");
    EXPECT_TRUE(catalogue.MountsOf(*catalogue.Entry(0)).empty());
}

// The guard decides by the stat result, not by the name: /dev/sdb is matched through its numbers
// 8:16, although the fake tree keeps its device paths elsewhere. Refusals come as EBUSY for a
// mounted card and ENODEV for a target that is no card.
TEST_F(Catalogue, RawWritesGoOnlyToUnmountedCards) {
    ScratchDir images;
    const std::string image = images.File("card.img");
    WritePatternFile(image, 4096);
    DeviceCatalogue catalogue(system.Paths());

    struct Case {
        const char* what;
        std::string path;
        struct stat status;
        bool allowed;
        int error;
        const char* reason;
    };
    // Three rows are easy to misread. sdb2 is not mounted itself but is refused because sdb1 on
    // the same card is. sda has a mounted partition, yet gets ENODEV, so the kind of device counts
    // before the mounts. The empty reader may be written to although Cards() leaves it out.
    const Case cases[] = {
        {"mounted card", "/dev/sdb", Status(S_IFBLK, 8, 16), false, EBUSY, "is mounted on /media/user/KV DISK"},
        {"partition of a mounted card", "/dev/sdb2", Status(S_IFBLK, 8, 18), false, EBUSY, "/media/user/KV DISK"},
        {"fixed disk", "/dev/sda", Status(S_IFBLK, 8, 0), false, ENODEV, "is not a removable card device"},
        {"eMMC storage", "/dev/mmcblk1", Status(S_IFBLK, 179, 8), false, ENODEV, "not a removable card"},
        {"loop device", "/dev/loop0", Status(S_IFBLK, 7, 0), false, ENODEV, "not a removable card"},
        {"unknown device", "/dev/xyz", Status(S_IFBLK, 250, 3), false, ENODEV, "is not listed"},
        {"character device", "/dev/null", Status(S_IFCHR, 1, 3), false, ENODEV, "neither a block device"},
        {"FIFO", "/tmp/pipe", Status(S_IFIFO, 0, 0), false, ENODEV, "neither a block device"},
        {"unmounted SD card", "/dev/mmcblk0", Status(S_IFBLK, 179, 0), true, 0, ""},
        {"its partition", "/dev/mmcblk0p1", Status(S_IFBLK, 179, 1), true, 0, ""},
        {"empty removable reader", "/dev/sdc", Status(S_IFBLK, 8, 32), true, 0, ""},
        {"card image", image, Status(S_IFREG, 0, 0), true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawWriteCheck check = catalogue.CheckRawWrite(c.path, c.status);
        EXPECT_EQ(check.allowed, c.allowed);
        EXPECT_EQ(check.error, c.error);
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
        // A refusal has to name the path it was asked about, so the message can be understood
        // without its context.
        if (!c.allowed) {
            EXPECT_NE(check.reason.find(c.path), std::string::npos) << "names the target";
        }
    }

    // Unmounting the card allows the write; attaching the image to a mounted
    // loop device refuses it.
    system.SetMounts(system.DevicePath("loop0") + " /mnt/image vfat rw 0 0\n");
    // SetMounts replaces the whole table, so the mount of sdb1 is gone. The same catalogue sees it
    // without a Refresh, which means mounts are read at the time of the check.
    EXPECT_TRUE(catalogue.CheckRawWrite("/dev/sdb", Status(S_IFBLK, 8, 16)).allowed);
    // The image is a plain file and is not mounted under its own name. The link runs from the loop
    // device's backing file to the image, and from the loop device to its mount point.
    system.SetLoopBackingFile("loop0", image);
    RawWriteCheck check = catalogue.CheckRawWrite(image, Status(S_IFREG, 0, 0));
    EXPECT_FALSE(check.allowed);
    EXPECT_NE(check.reason.find("/mnt/image"), std::string::npos) << check.reason;
}

TEST_F(Catalogue, AWriteToAMountedCardIsRefusedBeforeAByteIsWritten) {
    // The real /dev/loop0, described by the fake tree as a card whose
    // partition is mounted; used only while no image is attached to it.
    struct stat status {};
    // The kernel reports the size of an unattached loop device as "0" and a newline; anything else
    // skips the test, so that an image in use is left alone.
    if (::stat("/dev/loop0", &status) != 0 || !S_ISBLK(status.st_mode) ||
        ReadFileBytes("/sys/block/loop0/size", 0, 16) != std::vector<uint8_t>{'0', '\n'}) {
        GTEST_SKIP() << "no unused /dev/loop0 on this machine";
    }
    const std::string numbers = std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    // The fake loop0 has to go first, as its numbers 7:0 are normally those of the real one and
    // would be listed twice once sdz takes them over.
    system.RemoveDisk("loop0");
    system.AddDisk({"sdz", true, 8192, numbers, "", "", ""});
    system.AddPartition("sdz", "sdz1", 1, 4096, "259:99");
    system.SetMounts(system.DevicePath("sdz1") + " /media/card vfat rw 0 0\n");
    DeviceCatalogue catalogue(system.Paths());

    CStoReader writer(catalogue);
    // Opening for writing and setting the position both succeed; the refusal comes only with the
    // write itself. The buffer is all zeros, which is also what an unattached loop device has no
    // room for.
    ASSERT_TRUE(writer.OpenFile("/dev/loop0", DeviceAccess::kReadWrite));
    ASSERT_TRUE(writer.SetDevicePointer64(0));
    const std::vector<uint8_t> sector(512, 0);
    EXPECT_FALSE(writer.WriteDevice(sector.data(), 512));
    EXPECT_EQ(writer.LastError(), EBUSY);
    EXPECT_NE(writer.WriteRefusal().find("/media/card"), std::string::npos) << writer.WriteRefusal();
}

// Runs on the devices of the machine at hand, so it can state rules only, not counts. With no card
// present the first loop has nothing to check and passes.
TEST(RealSystem, OffersNoFixedDisk) {
    DeviceCatalogue catalogue;
    for (const CardDevice& card : catalogue.Cards()) {
        SCOPED_TRACE(card.devicePath);
        const std::string name = fs::path(card.devicePath).filename().string();
        const std::vector<uint8_t> removable = ReadFileBytes("/sys/block/" + name + "/removable", 0, 1);
        EXPECT_TRUE(name.rfind("mmcblk", 0) == 0 || removable == std::vector<uint8_t>{'1'});
    }
    for (const BlockDisk& disk : ScanBlockDisks("/sys", "/dev")) {
        // Names starting with mmcblk are skipped because they may be SD slots, which can be
        // offered without being marked removable.
        if (disk.removable || disk.name.rfind("mmcblk", 0) == 0) continue;
        for (const CardDevice& card : catalogue.Cards()) EXPECT_NE(card.devicePath, disk.devicePath);
        EXPECT_FALSE(catalogue.ResolveDrive(disk.devicePath)) << disk.devicePath;
    }
}

// An escape is a backslash and three octal digits: \040 is a space, \011 a tab, \134 a backslash.
// The letter after \011 therefore stays a letter. Several spaces separate fields like one, and the
// last line needs no newline.
TEST(MountTable, DecodesEscapesAndSkipsShortLines) {
    std::vector<MountEntry> entries = ParseMountTable(
        "/dev/sdb1 /media/a\\040b\\011c vfat rw 0 0\n"
        "broken-line\n"
        "\n"
        "/dev/sdc1   /mnt/x\\134y   exfat ro 0 0");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/media/a b\tc");
    EXPECT_EQ(entries[1].source, "/dev/sdc1");
    EXPECT_EQ(entries[1].mountPoint, "/mnt/x\\y");
    EXPECT_EQ(entries[1].type, "exfat");
    // A table that cannot be read gives an empty list, not an error.
    EXPECT_TRUE(ReadMountTable("/nonexistent/mounts").empty());
}

// EROFS also stops a write, but it comes from a read-only file system and not from missing rights,
// so it must not be reported as denied access.
TEST(AccessDenied, PermissionErrorsOnly) {
    EXPECT_TRUE(IsAccessDenied(EACCES));
    EXPECT_TRUE(IsAccessDenied(EPERM));
    EXPECT_FALSE(IsAccessDenied(ENOENT));
    EXPECT_FALSE(IsAccessDenied(EROFS));
}
