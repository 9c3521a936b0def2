// Settings sector: device settings and time zone change only their bytes;
// the recorder volume is found through a boot sector or a partition table.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "storage/CardFields.h"
#include "cardprep/RecorderVolume.h"
#include "cardprep/SectorIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

using namespace cardprep_test;
using storage_test::ReadFileBytes;

namespace {

// Writes device settings and time zones through `CDiskSystem` and compares the whole 512-byte
// settings sector before and after, so a stray byte is caught as well as a wrong one. `SetUp`
// builds a one-slot card and then plants marker bytes in the sector, which must happen after the
// card is created and before a test takes its first copy. A write that should not happen is
// detected by the file's modification time. The last two cases leave the prepared card aside and
// use blank images to test how the recorder volume is located.
class Settings : public CardPrepTest {
protected:
    void SetUp() override {
        mkcard::CardOptions options;
        options.slots = 1;
        options.settings.passwordDigest = std::string(32, 'a');
        options.settings.timeZoneHours = 8;
        mkcard::Card card = mkcard::Card::create(image, options);
        settingsAddress = card.tableAddress() + 0x2400;
        ASSERT_GE(catalogue.RegisterImage(image), 0);
        // Bytes no write may touch, and bytes 32 to 38 a settings write clears.
        std::vector<uint8_t> tail(512 - 49, 0x66);
        storage_test::PatchFile(image, settingsAddress + 49, tail);
        storage_test::PatchFile(image, settingsAddress + 32, std::vector<uint8_t>(7, 0x77));
    }

    std::vector<uint8_t> SettingsBytes() { return ReadFileBytes(image, settingsAddress, 512); }

    // If `stat` fails, the zeroed structure yields time 0, which cannot pass for the 1000 seconds
    // that the tests set.
    timespec ModificationTime() {
        struct stat status {};
        ::stat(image.c_str(), &status);
        return status.st_mtim;
    }

    // A time far in the past makes a later write visible at once, however coarse the file system's
    // clock is. Setting it again is necessary after each write that is expected to happen.
    void SetOldModificationTime() {
        const timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
    }

    uint64_t settingsAddress = 0;
};

}  // namespace

TEST_F(Settings, DeviceSettingsWriteTheirBytesAndCanBeSwitchedBack) {
    CDiskSystem disk(catalogue, Options());
    struct Case {
        DeviceSettings settings;
        std::vector<uint8_t> bytes39To48;
    };
    // The first four settings land in bytes 39, 42, 43 and 44, and bytes 42 and 43 are stored
    // inverted: setting 0 gives 1, setting 1 gives 0. Byte 41 is the time zone of 8 hours from
    // `SetUp` and must survive. Bytes 45 to 47 take the last three settings unchanged.
    const Case cases[] = {
        // 720P, 30 fps, NTSC, microphone on
        {{0, 0, 0, 0, 5, 10, 20}, {0, 0x55, 8, 1, 1, 0, 5, 10, 20, 0x55}},
        // VGA, 15 fps, PAL, microphone off
        {{1, 1, 1, 1, 1, 2, 3}, {1, 0x55, 8, 0, 0, 1, 1, 2, 3, 0x55}},
        // and back
        {{0, 0, 0, 0, 20, 20, 20}, {0, 0x55, 8, 1, 1, 0, 20, 20, 20, 0x55}},
    };
    // Taken once, ahead of the loop, so the comparisons also catch damage that builds up over the
    // three writes.
    const std::vector<uint8_t> before = SettingsBytes();
    for (const Case& c : cases) {
        const CardPrepStatus status = disk.WriteDeviceSettings(image, c.settings);
        ASSERT_TRUE(status.Ok()) << status.Describe();
        const std::vector<uint8_t> after = SettingsBytes();
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 39, after.begin() + 49), c.bytes39To48);
        // `SetUp` filled these seven bytes with 0x77, so the first case proves that they are
        // cleared and were not zero beforehand.
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 32, after.begin() + 39), std::vector<uint8_t>(7, 0));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 32, after.begin())) << "password kept";
        EXPECT_TRUE(std::equal(before.begin() + 49, before.end(), after.begin() + 49)) << "the rest kept";
    }
}

TEST_F(Settings, TheTimeZoneIsWrittenOnlyWhenItChanges) {
    CDiskSystem disk(catalogue, Options());
    // The hours written as a byte; nullopt when the write failed.
    const auto writeZone = [&](int hours) -> std::optional<unsigned> {
        const CardPrepResult<uint8_t> written = disk.WriteTimeZone(image, hours);
        if (!written.status.Ok()) return std::nullopt;
        return written.value;
    };
    std::vector<uint8_t> expected = SettingsBytes();
    SetOldModificationTime();
    EXPECT_EQ(writeZone(8), 8u) << "already on the card";
    EXPECT_EQ(ModificationTime().tv_sec, 1000) << "nothing written";

    // Negative hours are stored modulo 256: 256 - 12 = 244.
    EXPECT_EQ(writeZone(-12), 244u) << "the hours as a byte";
    expected[41] = 244;
    // Only byte 41 may differ. Unlike a device settings write, this one leaves the 0x77 markers in
    // bytes 32 to 38 alone.
    EXPECT_EQ(SettingsBytes(), expected);
    SetOldModificationTime();
    EXPECT_EQ(writeZone(-12), 244u);
    EXPECT_EQ(ModificationTime().tv_sec, 1000) << "the second write with the same value writes nothing";

    // With byte 40 cleared, the hours in byte 41 no longer count as set. The same value must
    // therefore be written again, together with the mark.
    storage_test::PatchFile(image, settingsAddress + 40, {0});
    EXPECT_EQ(writeZone(-12), 244u);
    EXPECT_EQ(SettingsBytes()[40], 0x55) << "the mark is set again";
}

TEST_F(Settings, ACardWithoutRecorderVolumeFailsAndStaysUntouched) {
    const std::string blank = dir.File("blank.img");
    MakeSparseImage(blank, 4 * kGiB);
    ASSERT_GE(catalogue.RegisterImage(blank), 0);
    CDiskSystem disk(catalogue, Options());
    // The four calls run in the order of the list on one blank image, and each must fail by itself
    // without leaving anything for the next to find.
    const CardPrepStatus statuses[] = {disk.WriteDeviceSettings(blank, {}), disk.WriteTimeZone(blank, 1).status,
                                       disk.VerifyPassword(blank, "x"), disk.SetPassword(blank, "", "x")};
    for (const CardPrepStatus& status : statuses) {
        EXPECT_EQ(status.code, CardPrepCode::kFailed);
        EXPECT_NE(status.detail.find("no recorder volume"), std::string::npos) << status.Describe();
        // The reported path is the resolved one, hence the comparison with `canonical` and not
        // with the string passed in.
        EXPECT_EQ(status.path, std::filesystem::canonical(blank).string());
    }
    EXPECT_EQ(AllocatedBytes(blank), 0u);
}

TEST_F(Settings, TheRecorderVolumeIsFoundBehindAPartitionTable) {
    const std::string card = dir.File("partitioned.img");
    MakeSparseImage(card, 4 * kGiB);
    ASSERT_GE(catalogue.RegisterImage(card), 0);
    CStoReader device(catalogue);
    ASSERT_TRUE(device.OpenFile(card, DeviceAccess::kReadWrite));

    std::optional<FatLayout> layout = PlanFatVolume(kRecorderVolumeSector + 2048, 4000000, FatVolumeKind::kRecorder);
    ASSERT_TRUE(layout);
    Sector table{};
    // Offset 454 is the start sector in the first partition entry (446 + 8). The 2048 counts from
    // the sector that holds the table, as the boot sector's address below shows.
    WriteLe32(table, 454, 2048);
    table[510] = 0x55;
    table[511] = 0xAA;
    ASSERT_TRUE(WriteAt(device, VBR_START_ADDR, table));
    ASSERT_TRUE(WriteAt(device, VBR_START_ADDR + 2048 * 512, BuildBootSector(*layout)));
    EXPECT_EQ(LocateRecorderVolume(device), layout->DataOffset());

    // A boot sector with 4096 bytes per sector, or with FATs smaller than
    // two clusters, locates nothing.
    Sector boot = BuildBootSector(*layout);
    // Bytes 11 and 12 hold the sector size in little-endian order, so this turns 0x0200 into
    // 0x1000.
    boot[12] = 0x10;
    ASSERT_TRUE(WriteAt(device, VBR_START_ADDR + 2048 * 512, boot));
    EXPECT_FALSE(LocateRecorderVolume(device));
    boot = BuildBootSector(*layout);
    WriteLe32(boot, 36, 127);
    // The boot sector now replaces the partition table, so the damaged one 2048 sectors further on
    // is no longer pointed to.
    ASSERT_TRUE(WriteAt(device, VBR_START_ADDR, boot));
    EXPECT_FALSE(LocateRecorderVolume(device));
    WriteLe32(boot, 36, 128);
    ASSERT_TRUE(WriteAt(device, VBR_START_ADDR, boot));
    // 128 sectors is the smallest FAT accepted, 127 having just been refused. The result counts
    // from where the boot sector was found, not from the position it was planned for, and adds the
    // reserved sectors and one FAT.
    EXPECT_EQ(LocateRecorderVolume(device), VBR_START_ADDR + (layout->reservedSectors + 128) * 512);
}
