// Refusals before the first byte: targets that are no card, cards that are
// mounted, and cards of 2 GiB or less.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "cardprep/Firmware.h"
#include "cardprep/PcVolumeTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace cardprep_test;
namespace fs = std::filesystem;

namespace {

// Every operation that writes, with "failed" meaning its failure result.
struct WritingOperation {
    const char* name;
    std::function<bool(CDiskSystem&, const std::string&)> failed;
};

std::vector<WritingOperation> WritingOperations() {
    static const std::vector<uint8_t> firmware = [] {
        std::vector<uint8_t> file(0xA0000, 0);
        std::copy_n("KVBOOT", 6, file.begin());
        return file;
    }();
    return {
        {"FormatCard",
         [](CDiskSystem& d, const std::string& k) { return !d.FormatCard(k, BuildPcVolumeTemplate(), nullptr); }},
        {"RemoveCardFormat", [](CDiskSystem& d, const std::string& k) { return !d.RemoveCardFormat(k, nullptr); }},
        {"WriteDeviceSettings",
         [](CDiskSystem& d, const std::string& k) { return d.WriteDeviceSettings(k, {}) == -1; }},
        {"WriteTimeZone", [](CDiskSystem& d, const std::string& k) { return d.WriteTimeZone(k, 2) == 0xFFFFFFFF; }},
        {"SetPassword", [](CDiskSystem& d, const std::string& k) { return d.SetPassword(k, "", "pw") == -1; }},
        {"UploadFirmware",
         [](CDiskSystem& d, const std::string& k) { return d.UploadFirmware(k, firmware, 1, 1, 0) == -1; }},
        {"SpeedTest", [](CDiskSystem& d, const std::string& k) { return d.SpeedTest(k, nullptr) == -1; }},
    };
}

class Refusal : public CardPrepTest {};

}  // namespace

TEST_F(Refusal, APathThatIsNeitherABlockDeviceNorARegularFileIsNoCard) {
    const std::string fifo = dir.File("card.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An image that was registered and then replaced by a FIFO.
    MakeImage(4 * kGiB);
    fs::remove(image);
    ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);

    CDiskSystem disk(catalogue, Options());
    for (const std::string& key : {fifo, image, std::string("/dev/null")}) {
        for (const WritingOperation& operation : WritingOperations()) {
            EXPECT_TRUE(operation.failed(disk, key)) << operation.name << " on " << key;
            EXPECT_NE(disk.LastMessage().find("neither a block device nor a regular file"), std::string::npos)
                << operation.name << ": " << disk.LastMessage();
        }
        EXPECT_EQ(disk.VerifyPassword(key, ""), -1) << key;
    }
}

TEST_F(Refusal, AMountedCardIsNotWritten) {
    // A card reader "sdz" (a sparse file stands in for its device node)
    // whose first partition is mounted.
    system.AddDisk({"sdz", true, kFourGiBSectors, "8:240", "Generic", "SD Reader", ""});
    system.AddPartition("sdz", "sdz1", 1, kFourGiBSectors - 2048, "8:241");
    system.SetMounts(system.DevicePath("sdz1") + " /media/user/CARD vfat rw 0 0\n");
    const std::string device = system.DevicePath("sdz");
    MakeSparseImage(device, 4 * kGiB);
    catalogue.Refresh();

    CDiskSystem disk(catalogue, Options());
    for (const WritingOperation& operation : WritingOperations()) {
        EXPECT_TRUE(operation.failed(disk, device)) << operation.name;
        EXPECT_NE(disk.LastMessage().find("is mounted on /media/user/CARD; unmount it first"), std::string::npos)
            << operation.name << ": " << disk.LastMessage();
    }
    EXPECT_EQ(AllocatedBytes(device), 0u) << "not a byte written";
}

TEST_F(Refusal, AnImageInUseByAMountedLoopDeviceIsOnlyRead) {
    mkcard::Card::create(image, 1);
    ASSERT_GE(catalogue.RegisterImage(image), 0);
    system.AddDisk({"loop0", false, 0, "7:0", "", "", ""});
    system.SetLoopBackingFile("loop0", fs::canonical(image).string());
    system.SetMounts(system.DevicePath("loop0") + " /mnt/card vfat rw 0 0\n");
    const std::string before = Md5OfRange(image, 0, 0x8000000 + 0x100000);

    CDiskSystem disk(catalogue, Options());
    for (const WritingOperation& operation : WritingOperations()) {
        EXPECT_TRUE(operation.failed(disk, image)) << operation.name;
        EXPECT_NE(disk.LastMessage().find("mounted on /mnt/card"), std::string::npos)
            << operation.name << ": " << disk.LastMessage();
    }
    EXPECT_EQ(Md5OfRange(image, 0, 0x8000000 + 0x100000), before);
    EXPECT_EQ(disk.VerifyPassword(image, "any"), 0) << "checking the password only reads";
}

TEST_F(Refusal, CardsOfTwoGiBOrLessAreRefusedWithMinusEightAndStayUnchanged) {
    MakeImage(2 * kGiB);
    storage_test::PatchFile(image, 0, std::vector<uint8_t>(512, 0x11));
    storage_test::PatchFile(image, 0x8000000, std::vector<uint8_t>(4096, 0x22));
    const uint64_t allocated = AllocatedBytes(image);
    const std::string before = Md5OfRange(image, 0, 0x8000000 + 4096);

    CDiskSystem disk(catalogue, Options());
    int code = 0;
    std::vector<int> progress;
    EXPECT_FALSE(disk.FormatCard(
        image, BuildPcVolumeTemplate(), [&](int p) { progress.push_back(p); }, &code));
    EXPECT_EQ(code, -8);
    EXPECT_NE(disk.LastMessage().find("more than 2 GiB"), std::string::npos) << disk.LastMessage();
    EXPECT_TRUE(progress.empty());
    const std::vector<uint8_t> firmware(0xA0000, 0);
    EXPECT_EQ(disk.WriteDeviceSettings(image, {}), -8);
    EXPECT_EQ(disk.WriteTimeZone(image, 1), 0xFFFFFFFFu);
    EXPECT_EQ(disk.VerifyPassword(image, ""), -8);
    EXPECT_EQ(disk.SetPassword(image, "", "x"), -8);
    EXPECT_EQ(disk.UploadFirmware(image, firmware, 0, 0, 0), -8);
    EXPECT_EQ(disk.SpeedTest(image, nullptr), -8);

    EXPECT_EQ(AllocatedBytes(image), allocated) << "no hole was written";
    EXPECT_EQ(Md5OfRange(image, 0, 0x8000000 + 4096), before);
    EXPECT_EQ(fs::file_size(image), 2 * kGiB);
}

TEST_F(Refusal, AVolumeThatCannotBeOpenedIsAFailureNotASuccess) {
    // A recorder card in reader "sdy" whose partition node is missing: the
    // card opens, its volume does not.
    const std::string device = system.DevicePath("sdy");
    mkcard::Card::create(device, 1);
    const uint64_t sectors = fs::file_size(device) / 512;
    system.AddDisk({"sdy", true, sectors, "8:224", "Generic", "SD Reader", ""});
    system.AddPartition("sdy", "sdy1", 1, sectors, "8:225");
    catalogue.Refresh();
    const std::string volume = system.DevicePath("sdy1");
    const std::string before = Md5OfRange(device, 0, 0x8000000 + 0x100000);

    CDiskSystem disk(catalogue, Options());
    for (const WritingOperation& operation : WritingOperations()) {
        EXPECT_TRUE(operation.failed(disk, volume)) << operation.name;
        EXPECT_NE(disk.LastMessage().find("cannot open the volume " + volume), std::string::npos)
            << operation.name << ": " << disk.LastMessage();
    }
    EXPECT_EQ(Md5OfRange(device, 0, 0x8000000 + 0x100000), before);
    EXPECT_EQ(disk.VerifyPassword(volume, ""), 0) << "reading needs the card only";
}
