// Refusals before the first byte: targets that are no card, cards that are
// mounted, and cards of 2 GiB or less.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "cardprep/Firmware.h"
#include "cardprep/PcVolumeTemplate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace cardprep_test;
namespace fs = std::filesystem;

namespace {

// Every operation that writes, giving its status.
struct WritingOperation {
    const char* name;
    // Operations that return a value along with their status are reduced to the status, so one
    // signature serves for all of them.
    std::function<CardPrepStatus(CDiskSystem&, const std::string&)> run;
};

std::vector<WritingOperation> WritingOperations() {
    // Built once, on the first call. Static storage lets the UploadFirmware lambda use it without
    // a capture, also after this function has returned.
    static const std::vector<uint8_t> firmware = [] {
        std::vector<uint8_t> file(0xA0000, 0);
        std::copy_n("KVBOOT", 6, file.begin());
        return file;
    }();
    return {
        {"FormatCard",
         [](CDiskSystem& d, const std::string& k) { return d.FormatCard(k, BuildPcVolumeTemplate(), nullptr); }},
        {"RemoveCardFormat", [](CDiskSystem& d, const std::string& k) { return d.RemoveCardFormat(k, nullptr); }},
        {"WriteDeviceSettings", [](CDiskSystem& d, const std::string& k) { return d.WriteDeviceSettings(k, {}); }},
        {"WriteTimeZone", [](CDiskSystem& d, const std::string& k) { return d.WriteTimeZone(k, 2).status; }},
        {"SetPassword", [](CDiskSystem& d, const std::string& k) { return d.SetPassword(k, "", "pw"); }},
        {"UploadFirmware", [](CDiskSystem& d, const std::string& k) { return d.UploadFirmware(k, firmware, 1, 1, 0); }},
        {"SpeedTest", [](CDiskSystem& d, const std::string& k) { return d.SpeedTest(k, nullptr).status; }},
    };
}

// Checks that every writing operation on `key` fails with kFailed and a
// detail that holds `says`.
void ExpectEveryWriteRefused(CDiskSystem& disk, const std::string& key, const std::string& says) {
    // EXPECT and not ASSERT, so one operation that is let through does not hide the others.
    for (const WritingOperation& operation : WritingOperations()) {
        const CardPrepStatus status = operation.run(disk, key);
        EXPECT_EQ(status.code, CardPrepCode::kFailed) << operation.name << " on " << key;
        EXPECT_NE(status.detail.find(says), std::string::npos) << operation.name << ": " << status.Describe();
    }
}

class Refusal : public CardPrepTest {};

}  // namespace

TEST_F(Refusal, APathThatIsNeitherABlockDeviceNorARegularFileIsNoCard) {
    // A blocking open of a FIFO waits for its other end. Code that opened the path before looking
    // at its type could hang here instead of failing.
    const std::string fifo = dir.File("card.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An image that was registered and then replaced by a FIFO.
    MakeImage(4 * kGiB);
    fs::remove(image);
    // The FIFO takes over the path of the image, so an earlier registration must not spare the
    // path a new check of its type.
    ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);

    CDiskSystem disk(catalogue, Options());
    for (const std::string& key : {fifo, image, std::string("/dev/null")}) {
        ExpectEveryWriteRefused(disk, key, "neither a block device nor a regular file");
        // Checking a password just reads, but it needs a card as much as the writing operations
        // do.
        EXPECT_EQ(disk.VerifyPassword(key, "").code, CardPrepCode::kFailed) << key;
    }
}

TEST_F(Refusal, ANameThatDoesNotExistIsNoCardAndTheSystemSaysWhy) {
    const std::string missing = dir.File("missing.img");
    CDiskSystem disk(catalogue, Options());
    // The template is empty in the FormatCard call, and the missing path is still what gets
    // reported.
    for (const CardPrepStatus& status : {disk.VerifyPassword(missing, ""), disk.FormatCard(missing, {}, nullptr)}) {
        EXPECT_EQ(status.code, CardPrepCode::kFailed);
        EXPECT_EQ(status.osError, ENOENT);
        EXPECT_EQ(status.path, missing);
        EXPECT_EQ(status.Describe(), missing + " is not a card the program knows: No such file or directory");
    }
}

TEST_F(Refusal, AMountedCardIsNotWritten) {
    // A card reader "sdz" (a sparse file stands in for its device node)
    // whose first partition is mounted.
    system.AddDisk({"sdz", true, kFourGiBSectors, "8:240", "Generic", "SD Reader", ""});
    system.AddPartition("sdz", "sdz1", 1, kFourGiBSectors - 2048, "8:241");
    // A line in the form of /proc/mounts: device, mount point, type, options. It names the
    // partition, while the operations get the whole disk as their key, so the check has to include
    // the disk's partitions.
    system.SetMounts(system.DevicePath("sdz1") + " /media/user/CARD vfat rw 0 0\n");
    const std::string device = system.DevicePath("sdz");
    MakeSparseImage(device, 4 * kGiB);
    // The catalogue has to look at the simulated system again, after disk, partition, mounts and
    // device file are in place.
    catalogue.Refresh();

    CDiskSystem disk(catalogue, Options());
    ExpectEveryWriteRefused(disk, device, "is mounted on /media/user/CARD; unmount it first");
    EXPECT_EQ(AllocatedBytes(device), 0u) << "not a byte written";
}

TEST_F(Refusal, AnImageInUseByAMountedLoopDeviceIsOnlyRead) {
    mkcard::Card::create(image, 1);
    ASSERT_GE(catalogue.RegisterImage(image), 0);
    system.AddDisk({"loop0", false, 0, "7:0", "", "", ""});
    // The mount table names loop0 and not the image. The backing file is the link between them:
    // from the image to its loop device, and from there to the mount point.
    system.SetLoopBackingFile("loop0", fs::canonical(image).string());
    system.SetMounts(system.DevicePath("loop0") + " /mnt/card vfat rw 0 0\n");
    // Covers the first 129 MiB: the PC volume, the firmware slots and the first MiB from the start
    // of the recorder volume.
    const std::string before = Md5OfRange(image, 0, 0x8000000 + 0x100000);

    CDiskSystem disk(catalogue, Options());
    ExpectEveryWriteRefused(disk, image, "mounted on /mnt/card");
    EXPECT_EQ(Md5OfRange(image, 0, 0x8000000 + 0x100000), before);
    // The simulator's card has no password, so "any" is accepted. The point is that the mount does
    // not stop the call.
    EXPECT_EQ(disk.VerifyPassword(image, "any").code, CardPrepCode::kDone) << "checking the password only reads";
}

TEST_F(Refusal, CardsOfTwoGiBOrLessAreRefusedAsTooSmallAndStayUnchanged) {
    // Exactly 2 GiB is the largest size that is still refused.
    MakeImage(2 * kGiB);
    // Known bytes at the start of the card and at 0x8000000, where the recorder volume would
    // begin, make an overwrite there visible in the digest.
    storage_test::PatchFile(image, 0, std::vector<uint8_t>(512, 0x11));
    storage_test::PatchFile(image, 0x8000000, std::vector<uint8_t>(4096, 0x22));
    const uint64_t allocated = AllocatedBytes(image);
    const std::string before = Md5OfRange(image, 0, 0x8000000 + 4096);

    CDiskSystem disk(catalogue, Options());
    std::vector<int> progress;
    const CardPrepStatus format =
        disk.FormatCard(image, BuildPcVolumeTemplate(), [&](int p) { progress.push_back(p); });
    EXPECT_NE(format.detail.find("more than 2 GiB"), std::string::npos) << format.Describe();
    // The refusal comes before the first progress report, so a caller does not show a format that
    // has begun.
    EXPECT_TRUE(progress.empty());
    // This file has no KVBOOT at its start, and the upload still has to answer with the size of
    // the card.
    const std::vector<uint8_t> firmware(0xA0000, 0);
    const CardPrepStatus statuses[] = {
        format,
        disk.WriteDeviceSettings(image, {}),
        disk.WriteTimeZone(image, 1).status,
        disk.VerifyPassword(image, ""),
        disk.SetPassword(image, "", "x"),
        disk.UploadFirmware(image, firmware, 0, 0, 0),
        disk.SpeedTest(image, nullptr).status,
    };
    for (const CardPrepStatus& status : statuses) EXPECT_EQ(status.code, CardPrepCode::kCardTooSmall);

    EXPECT_EQ(AllocatedBytes(image), allocated) << "no hole was written";
    // The three checks complement each other: the allocation shows writes into holes, the digest
    // shows changed bytes in the marked areas, and the file size shows growth past the end.
    EXPECT_EQ(Md5OfRange(image, 0, 0x8000000 + 4096), before);
    EXPECT_EQ(fs::file_size(image), 2 * kGiB);
}

TEST_F(Refusal, AVolumeThatCannotBeOpenedIsAFailureNotASuccess) {
    // A recorder card in reader "sdy" whose partition node is missing: the
    // card opens, its volume does not.
    const std::string device = system.DevicePath("sdy");
    mkcard::Card::create(device, 1);
    // Taken from the finished file, so the simulated disk has the size of the card behind it.
    const uint64_t sectors = fs::file_size(device) / 512;
    system.AddDisk({"sdy", true, sectors, "8:224", "Generic", "SD Reader", ""});
    system.AddPartition("sdy", "sdy1", 1, sectors, "8:225");
    catalogue.Refresh();
    const std::string volume = system.DevicePath("sdy1");
    const std::string before = Md5OfRange(device, 0, 0x8000000 + 0x100000);

    CDiskSystem disk(catalogue, Options());
    // The key is the partition, not the disk. The loop compares the complete message, error number
    // and path, which is stricter than ExpectEveryWriteRefused with its search for a part of the
    // detail.
    for (const WritingOperation& operation : WritingOperations()) {
        // The failing step, its device and the error of the failing open.
        const CardPrepStatus status = operation.run(disk, volume);
        EXPECT_EQ(status.code, CardPrepCode::kFailed) << operation.name;
        EXPECT_EQ(status.Describe(), "cannot open the volume " + volume + ": No such file or directory")
            << operation.name;
        // ENOENT has to survive up to the status. An error number lost or replaced on the way
        // would leave the caller without the cause.
        EXPECT_EQ(status.osError, ENOENT) << operation.name;
        EXPECT_EQ(status.path, volume) << operation.name;
    }
    EXPECT_EQ(Md5OfRange(device, 0, 0x8000000 + 0x100000), before);
    // The same key works for reading: the settings come from the card, which opens, and the card
    // has no password, so the empty one is accepted.
    EXPECT_EQ(disk.VerifyPassword(volume, "").code, CardPrepCode::kDone) << "reading needs the card only";
}
