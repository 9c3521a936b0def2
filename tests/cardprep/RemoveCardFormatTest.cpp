// RemoveCardFormat: a card becomes a plain FAT32 PC card that fsck.fat and
// mtools accept; the formatter's geometry, its progress and the order that
// keeps the volume unrecognisable until the last write.
#include "CardPrepTestSupport.h"
#include "cardprep/FatFormatter.h"
#include "cardprep/SectorIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace cardprep_test;
using storage_test::ReadFileBytes;

namespace {

// Formats sparse image files through `CDiskSystem` or straight through `FormatFatVolume`, then
// judges the result from outside, either with fsck.fat and mtools or by reading raw sectors back
// at fixed offsets. The expected numbers are worked out by hand here, so a change to the layout
// arithmetic shows up as a wrong field and not merely as an unreadable volume. `PlanFatVolume` is
// also tested alone, without an image, for sizes on both sides of its limits. The last two cases
// cover formats that must fail: one halfway through its writes, one before its first.
class RemoveCardFormat : public CardPrepTest {};

// In mtools' notation the part after `@@` is the byte offset of the volume. Here it is 0, because
// the formatted card has no partition table in front of the file system.
std::string Mtools(const std::string& image) { return image + "@@0"; }

}  // namespace

TEST_F(RemoveCardFormat, AFourGiBCardBecomesAFat32VolumeThatFsckAndMtoolsAccept) {
    MakeImage(4 * kGiB);
    // Remains of an old recorder volume that no reader takes for one: the
    // image holds unknown data, so the format is forced.
    storage_test::PatchFile(image, 0x8000000, std::vector<uint8_t>(512, 0x5A));
    CDiskSystem disk(catalogue, Options());
    std::vector<int> progress;
    const CardPrepStatus status = disk.RemoveCardFormat(
        image, [&](int percent) { progress.push_back(percent); }, true);
    ASSERT_TRUE(status.Ok()) << status.Describe();

    // `-n` keeps fsck.fat from writing, so the image that mtools gets below is still exactly what
    // the formatter left.
    ToolRun fsck = RunTool("fsck.fat", {"-n", image});
    ASSERT_TRUE(fsck.found) << "dosfstools is needed";
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    // fsck.fat names the program and the volume; anything more is a complaint.
    std::string complaints;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fsck.fat ", 0) != 0 && line.find(image + ": 0 files") == std::string::npos) {
            complaints += line + "\n";
        }
    }
    EXPECT_EQ(complaints, "") << fsck.output;

    const std::string payload = dir.File("payload.bin");
    // The odd 123 bytes make the last cluster a partial one. With 4096-byte clusters the file
    // needs 768 full clusters and one more, 769 chained FAT entries, which is more than the 128
    // entries of one FAT sector.
    storage_test::WritePatternFile(payload, 3 * 1024 * 1024 + 123);
    ToolRun in = RunTool("mcopy", {"-i", Mtools(image), payload, "::PAYLOAD.BIN"});
    ASSERT_TRUE(in.found) << "mtools is needed";
    ASSERT_EQ(in.exitCode, 0) << in.output;
    ToolRun list = RunTool("mdir", {"-i", Mtools(image), "::"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    // mdir pads the name to eight characters and adds a space before the extension, so the seven
    // letters of PAYLOAD are followed by two spaces.
    EXPECT_NE(list.output.find("PAYLOAD  BIN"), std::string::npos) << list.output;
    const std::string back = dir.File("back.bin");
    ToolRun out = RunTool("mcopy", {"-i", Mtools(image), "::PAYLOAD.BIN", back});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // The length of 1 TiB is far beyond the payload's size, so the comparison is not cut off at
    // the expected end.
    EXPECT_EQ(Md5OfRange(back, 0, 1ull << 40), Md5OfRange(payload, 0, 1ull << 40));
    EXPECT_EQ(RunTool("fsck.fat", {"-n", image}).exitCode, 0) << "still clean with a file in it";

    ASSERT_FALSE(progress.empty());
    // Repeated percentages are allowed, steps backwards are not. The check on the first value
    // rules out a formatter that reports nothing but a final 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_LT(progress.front(), 100);
}

TEST_F(RemoveCardFormat, TheBootSectorCarriesTheGeometryOfItsSize) {
    MakeImage(4 * kGiB);
    CDiskSystem disk(catalogue, Options());
    ASSERT_TRUE(disk.RemoveCardFormat(image, nullptr).Ok());

    const std::vector<uint8_t> boot = ReadFileBytes(image, 0, 512);
    // 8388608 sectors: 132 heads, 63 sectors per track, 1008 cylinders.
    EXPECT_EQ(ReadLe16(boot, 24), 63);
    EXPECT_EQ(ReadLe16(boot, 26), 132);
    // The total is the geometry's product, 8382528, and not the card's 8388608 sectors. The 6080
    // sectors of the incomplete last cylinder stay outside the volume.
    EXPECT_EQ(ReadLe32(boot, 32), 1008u * 132 * 63);
    EXPECT_EQ(boot[13], 8);
    EXPECT_EQ(boot[16], 2);
    EXPECT_EQ(ReadLe32(boot, 36), 8187u);  // (8382528 / 8 x 32) / 4096 + 1
    // l is 7 + 2 x 8187 = 16381. The reserved count is 7 + 8 - 5 = 10, which puts the data area at
    // sector 10 + 16374 = 16384.
    EXPECT_EQ(ReadLe16(boot, 14), 10);     // l = 16381, 16381 mod 8 = 5
    EXPECT_EQ((10 + 2 * 8187) % 8, 0) << "the data area starts on a cluster boundary";
    EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 90), "FAT32   ");
    EXPECT_EQ(std::string(boot.begin() + 71, boot.begin() + 82), "NO NAME    ");
    EXPECT_EQ(ReadLe32(boot, 67), 0x12345678u);
    EXPECT_EQ(boot[0], 0xE9);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);

    EXPECT_EQ(ReadFileBytes(image, 6 * 512, 1024), ReadFileBytes(image, 0, 1024)) << "backup boot and FS-info";
    const std::vector<uint8_t> info = ReadFileBytes(image, 512, 512);
    EXPECT_EQ(std::string(info.begin(), info.begin() + 4), "RRaA");
    EXPECT_EQ(std::string(info.begin() + 484, info.begin() + 488), "rrAa");
    // The data area holds (8382528 - 16384) / 8 = 1045768 clusters. The root directory takes one,
    // leaving 1045767.
    EXPECT_EQ(ReadLe32(info, 488), (8382528u - 16384) / 8 - 1) << "free clusters: all but the root's";
    EXPECT_EQ(ReadLe32(info, 492), 2u);

    const std::vector<uint8_t> fatStart(kFatStart.begin(), kFatStart.end());
    // The second FAT starts right behind the first, at sector 8197. In both copies three 4-byte
    // entries are set, and the other 125 entries of the first sector must be zero, which means
    // free.
    for (uint64_t fat : {10u, 10u + 8187u}) {
        EXPECT_EQ(ReadFileBytes(image, fat * 512, 12), fatStart) << "FAT at sector " << fat;
        EXPECT_EQ(ReadFileBytes(image, fat * 512 + 12, 500), std::vector<uint8_t>(500, 0));
    }
}

TEST(FatLayoutPlan, GeometryRowsReservedSectorsAndSizesWithoutARow) {
    struct Case {
        uint64_t sectors;
        FatVolumeKind kind;
        uint32_t heads, sectorsPerTrack, cylinders;
    };
    // The rows sit on the edges of the table. 8388608 sectors still get 132 x 63, while one sector
    // more moves to 128 x 32 and 8388609 / 4096 = 2048 cylinders. Cylinders are rounded down:
    // 100000 / (8 x 32) gives 390, so that volume has 99840 sectors.
    const Case cases[] = {
        {8126464, FatVolumeKind::kRecorder, 132, 63, 977},  // the recorder volume of a 4 GiB card
        {8388608, FatVolumeKind::kPcCard, 132, 63, 1008},  {8388609, FatVolumeKind::kPcCard, 128, 32, 2048},
        {4194304, FatVolumeKind::kPcCard, 66, 63, 1008},   {134217728, FatVolumeKind::kRecorder, 128, 32, 32768},
        {100000, FatVolumeKind::kPcCard, 8, 32, 390},
    };
    for (const Case& c : cases) {
        std::optional<FatLayout> layout = PlanFatVolume(0, c.sectors, c.kind);
        ASSERT_TRUE(layout) << c.sectors;
        EXPECT_EQ(layout->heads, c.heads) << c.sectors;
        EXPECT_EQ(layout->sectorsPerTrack, c.sectorsPerTrack) << c.sectors;
        EXPECT_EQ(layout->cylinders, c.cylinders) << c.sectors;
        EXPECT_EQ(layout->totalSectors, c.cylinders * c.heads * c.sectorsPerTrack) << c.sectors;
        const uint32_t cluster = layout->sectorsPerCluster;
        EXPECT_EQ(layout->DataSector() % cluster, 0u) << c.sectors;
        const uint32_t l = 7 + layout->fatCount * layout->fatSectors;
        // The reserved area pads l up to the next cluster boundary, and a whole cluster is added
        // when l already lies on one. If l is below two clusters, a further cluster is added.
        EXPECT_EQ(layout->reservedSectors, 7 + cluster - l % cluster + (l < 2 * cluster ? cluster : 0)) << c.sectors;
    }
    // 134217728 sectors, exactly 64 GiB, is the largest size in the cases above. This is one
    // sector more.
    EXPECT_FALSE(PlanFatVolume(0, 134217729, FatVolumeKind::kPcCard)) << "beyond the geometry table";
    EXPECT_FALSE(PlanFatVolume(0, 100, FatVolumeKind::kRecorder)) << "no room for the root cluster";
}

TEST_F(RemoveCardFormat, AnInterruptedFormatLeavesNoRecognisableVolume) {
    // The card is smaller than the volume asked for: the FAT writes run
    // out of card, and the boot sector is left without signature and
    // cluster size, while its backup at sector 6 is whole.
    MakeImage(6 * 1024 * 1024);
    CStoReader device(catalogue);
    ASSERT_TRUE(device.OpenFile(image, DeviceAccess::kReadWrite));
    // The formatter is called directly because the test needs a volume size that does not match
    // the card.
    EXPECT_FALSE(FormatFatVolume(device, 0, kFourGiBSectors, FatVolumeKind::kPcCard, nullptr));
    device.Close();

    const std::vector<uint8_t> boot = ReadFileBytes(image, 0, 512);
    EXPECT_EQ(boot[510], 0);
    EXPECT_EQ(boot[511], 0);
    EXPECT_EQ(boot[13], 0);
    // The rest of the boot sector is already in place. Only the cluster size and the signature are
    // held back, and without them fsck.fat refuses the volume.
    EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 90), "FAT32   ");
    const std::vector<uint8_t> backup = ReadFileBytes(image, 6 * 512, 512);
    EXPECT_EQ(backup[13], 8);
    EXPECT_EQ(backup[510], 0x55);
    EXPECT_NE(RunTool("fsck.fat", {"-n", image}).exitCode, 0);
}

TEST_F(RemoveCardFormat, ACardTooLargeForTheGeometryTableIsLeftAlone) {
    MakeImage(134217729ull * 512);
    CDiskSystem disk(catalogue, Options());
    EXPECT_EQ(disk.RemoveCardFormat(image, nullptr).code, CardPrepCode::kFailed);
    // The image is sparse, so even a sector of zeros written to it would allocate space. Zero
    // allocated bytes shows that the size was refused before the first write.
    EXPECT_EQ(AllocatedBytes(image), 0u);
}
