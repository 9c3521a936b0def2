// FormatCard: the recorder layout on a 4 GiB card, read back by the card
// reader and compared with the recorder simulator's card; the copy of the
// running program in the PC volume.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "storage/CardFields.h"
#include "cardprep/FatFormatter.h"
#include "cardprep/PcVolumeTemplate.h"
#include "storage/QDiskSystem.h"
#include "cardprep/RecorderVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace cardprep_test;
using storage_test::ReadFileBytes;
namespace fs = std::filesystem;

namespace {

// The recorder volume of a 4 GiB card: 8126464 sectors.
constexpr uint64_t kReserved = 32;  // l = 7 + 992 = 999, 999 mod 64 = 39
// 992 sectors hold 992 * 128 = 126976 four-byte entries. The volume has (8126464 - 32 - 992) / 64
// = 126960 clusters, which with the two entries before cluster 2 need 126962, so one FAT of this
// size is enough.
constexpr uint64_t kFatSectors = 992;
constexpr uint64_t kTableAddress = VBR_START_ADDR + (kReserved + kFatSectors) * 512;
// One of the 126960 clusters goes to the table. The other 126959 hold 30 whole slots of 4096
// clusters; a 31st would need 126976.
constexpr uint32_t kSlots = 30;

// Format() leaves its progress reports and status text in the fixture, so a failed assertion can
// print the reason. The helpers read the image file anew on each call and so see what has reached
// the file, not state kept by the formatter.
class FormatCard : public CardPrepTest {
protected:
    // Options() is evaluated at the call, so utcOffset must be set before it. progress is appended
    // to and not cleared: a test that formats twice finds both runs in it.
    bool Format(std::optional<CardPrepOptions> options = std::nullopt) {
        CDiskSystem disk(catalogue, options.value_or(Options()));
        const CardPrepStatus status =
            disk.FormatCard(image, BuildPcVolumeTemplate(), [this](int percent) { progress.push_back(percent); });
        message = status.Describe();
        return status.code == CardPrepCode::kDone;
    }

    // All 32 bits are returned, including the upper four that FAT32 reserves, so an end mark must
    // be exactly 0x0FFFFFFF. Cluster 3 is read 12 bytes into the FAT.
    uint32_t FatEntry(uint32_t cluster) {
        return ReadLe32(ReadFileBytes(image, VBR_START_ADDR + kReserved * 512 + cluster * 4ull, 4), 0);
    }

    // The PC volume (first 120 MiB) as a file of its own, with its own
    // extent in the total-sectors field, so that mtools reads it.
    std::string ExtractPcVolume() {
        const std::string pc = dir.File("pc.img");
        CopyRange(image, 0, kFirmwareSlot120Bytes, pc);
        std::vector<uint8_t> total(4);
        // The card's boot record states the sectors of the whole card, far beyond the end of this
        // 120 MiB copy. The patch goes into the copy; the card image stays as the format left it.
        WriteLe32(total, 0, kPcVolumeTemplateSectors);
        storage_test::PatchFile(pc, kTotalSectorsField, total);
        return pc;
    }

    static constexpr uint64_t kFirmwareSlot120Bytes = 0x7800000;
    std::vector<int> progress;
    std::string message;
};

// offset + length must not exceed bytes.size(). Zero bytes are kept in the result.
std::string Text(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

}  // namespace

TEST_F(FormatCard, AFourGiBCardGetsTheRecorderLayout) {
    MakeImage(4 * kGiB);
    utcOffset = -5;
    ASSERT_TRUE(Format()) << message;

    const std::vector<uint8_t> boot = ReadFileBytes(image, VBR_START_ADDR, 512);
    // 132 heads of 63 sectors make cylinders of 8316 sectors. The total is cut down to whole
    // cylinders: 8126464 / 8316 gives 977, and 977 * 8316 = 8124732, so 1732 sectors of the volume
    // are not counted here.
    EXPECT_EQ(ReadLe16(boot, 26), 132);
    EXPECT_EQ(ReadLe16(boot, 24), 63);
    EXPECT_EQ(ReadLe32(boot, 32), 8124732u);
    EXPECT_EQ(ReadLe32(boot, 32) / 132 / 63, 977u);
    EXPECT_EQ(boot[13], 64);
    EXPECT_EQ(boot[16], 1);
    EXPECT_EQ(ReadLe16(boot, 14), kReserved);
    EXPECT_EQ(ReadLe32(boot, 36), kFatSectors);
    EXPECT_EQ(Text(boot, 82, 8), "KVFS    ");
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);

    // Slot 1 at cluster 3, slot 2 at cluster 4099; cluster 4098 ends slot 1.
    const std::vector<uint8_t> table = ReadFileBytes(image, kTableAddress, 8192);
    for (uint32_t slot = 1; slot <= kSlots; ++slot) {
        const size_t at = (slot - 1) * 32;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u", slot);
        EXPECT_EQ(Text(table, at, 11), std::string(name) + "AVI");
        EXPECT_EQ(table[at + 11], 0x20);
        // The first cluster is split into a high half at 20 and a low half at 26. From slot 17 on
        // the high half matters, as 3 + 4096 * 16 = 65539 no longer fits 16 bits. Slot 30 starts
        // at 118787, stored as 1 and 0xD003.
        EXPECT_EQ(ReadLe16(table, at + 20) << 16 | ReadLe16(table, at + 26), 3 + 4096 * (slot - 1));
        EXPECT_EQ(ReadLe32(table, at + 28), 0x8000000u);
    }
    EXPECT_EQ(table[kSlots * 32], 0) << "the first unused entry ends the table";
    EXPECT_EQ(FatEntry(3), 4u);
    EXPECT_EQ(FatEntry(4097), 4098u);
    EXPECT_EQ(FatEntry(4098), 0x0FFFFFFFu);
    EXPECT_EQ(FatEntry(4099), 4100u);
    // The last slot ends at cluster 122882. Entry 122883 must be free: the clusters left over
    // behind slot 30 belong to no file.
    EXPECT_EQ(FatEntry(3 + 4096 * kSlots - 1), 0x0FFFFFFFu);
    EXPECT_EQ(FatEntry(3 + 4096 * kSlots), 0u);

    const std::vector<uint8_t> info = ReadFileBytes(image, kTableAddress + 0x2200, 512);
    EXPECT_EQ(Text(info, 0, 2), "KV");
    // The full volume size is stored here, not the rounded 8124732 of the boot record. The mark
    // behind it is AA 55, the reverse of the boot record's order.
    EXPECT_EQ(ReadLe32(info, 2), 8126464u);
    EXPECT_EQ(info[6], 0xAA);
    EXPECT_EQ(info[7], 0x55);
    EXPECT_EQ(ReadFileBytes(image, kTableAddress + 0x2000, 512), std::vector<uint8_t>(512, 0)) << "lock map";
    const std::vector<uint8_t> settings = ReadFileBytes(image, kTableAddress + 0x2400, 512);
    EXPECT_EQ(settings[40], 0x55);
    EXPECT_EQ(settings[41], 0xFB) << "UTC-5 as a signed byte";
    // Bytes 40 and 41 are set, so 510 zeros mean that nothing else is, the password digest in
    // bytes 0 to 31 included: a fresh card has no password.
    EXPECT_EQ(std::count(settings.begin(), settings.end(), 0), 510);
    for (uint64_t slot : {0x7800000ull, 0x7D00000ull}) {
        EXPECT_EQ(ReadFileBytes(image, slot, 512), std::vector<uint8_t>(512, 0xFF)) << "firmware slot erased";
    }
    const std::vector<uint8_t> pcBoot = ReadFileBytes(image, 0, 512);
    EXPECT_EQ(ReadLe32(pcBoot, kTotalSectorsField), kFourGiBSectors);
    EXPECT_EQ(Text(pcBoot, 43, 11), "KVFSFATDISK");

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // In integers 93 * 29 / 30 is 89, so 94 must be among the reports. A format that jumped from 5
    // to 100 would fail here.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 5 + 93 * 29 / 30), progress.end());
}

TEST_F(FormatCard, TheCardReaderOpensTheFormattedCardAndListsItsEmptySlots) {
    // A card that held recordings: after the format their slots start empty.
    mkcard::CardOptions old;
    old.size = 4 * kGiB;
    mkcard::Card recorded = mkcard::Card::create(image, old);
    mkcard::RecordingSpec spec;
    spec.frames = 3;
    recorded.writeRecording(2, spec);
    const uint64_t slot2 = recorded.slotOffset(2);
    // Without this, the zero check below would also pass for a slot that had been empty from the
    // start.
    ASSERT_EQ(Text(ReadFileBytes(image, slot2, 4), 0, 4), "RIFF");
    ASSERT_GE(catalogue.RegisterImage(image), 0);

    ASSERT_TRUE(Format()) << message;
    QDiskSystem reader(catalogue);
    ASSERT_EQ(reader.Init(image), 0);
    std::vector<DirFileEntry> entries = reader.FileEntries();
    ASSERT_EQ(entries.size(), kSlots);
    EXPECT_EQ(entries.front().Name(), "PICT0001");
    EXPECT_EQ(entries.back().Name(), "PICT0030");
    EXPECT_EQ(reader.TableAddress(), kTableAddress);
    for (const DirFileEntry& entry : entries) {
        EXPECT_FALSE(entry.IsLocked()) << entry.Name();
        // The table lies in cluster 2, so slot 1 (cluster 3) starts 32768 bytes behind it and slot
        // 2 (cluster 4099) 4097 * 32768 = 0x8008000 bytes behind it, where the RIFF header stood.
        const uint64_t slot = kTableAddress + (entry.FirstCluster() - 2ull) * 32768;
        EXPECT_EQ(ReadFileBytes(image, slot, 512), std::vector<uint8_t>(512, 0)) << entry.Name();
    }
    reader.Reset();
}

TEST_F(FormatCard, TheRecorderVolumeAgreesWithTheSimulatorsCard) {
    MakeImage(4 * kGiB);
    CardPrepOptions withoutProgramCopy = Options();
    // Nothing is created at this path, so the format succeeds without copying the program. A copy
    // would change the FATs and the root directory of the PC volume, which are compared below.
    withoutProgramCopy.program.mcopy = dir.File("no-mcopy");
    ASSERT_TRUE(Format(withoutProgramCopy)) << message;
    const std::string simulated = dir.File("simulated.img");
    mkcard::CardOptions options;
    options.size = 4 * kGiB;
    // The zone is stored in the settings sector, which lies in a compared region; another value
    // would make the digests differ.
    options.settings.timeZoneHours = utcOffset;
    mkcard::Card card = mkcard::Card::create(simulated, options);
    ASSERT_EQ(card.tableAddress(), kTableAddress);
    ASSERT_EQ(card.slotCount(), static_cast<int>(kSlots));

    struct Region {
        const char* what;
        uint64_t offset;
        uint64_t length;
    };
    const Region regions[] = {
        {"reserved sectors", VBR_START_ADDR, kReserved * 512},
        {"FAT", VBR_START_ADDR + kReserved * 512, kFatSectors * 512},
        {"table, lock map, volume information and settings", kTableAddress, 0x2600},
        {"firmware slot 120", 0x7800000, 512},
        {"firmware slot 125", 0x7D00000, 512},
        {"PC volume FATs and root directory", 4 * 512, 92 * 512},
        {"slot 1 head", card.slotOffset(1), 512},
    };
    for (const Region& region : regions) {
        EXPECT_EQ(Md5OfRange(image, region.offset, region.length), Md5OfRange(simulated, region.offset, region.length))
            << region.what;
    }
    // The PC boot record agrees in every field the recorder's format sets.
    const std::vector<uint8_t> ours = ReadFileBytes(image, 0, 512);
    const std::vector<uint8_t> theirs = ReadFileBytes(simulated, 0, 512);
    // Left out are bytes 39 to 42, where a FAT12 or FAT16 boot record keeps the volume serial
    // number, and bytes 62 to 509 behind the file system name.
    for (auto [offset, length] : {std::pair{0, 39}, std::pair{43, 19}, std::pair{510, 2}}) {
        EXPECT_EQ(Text(ours, offset, length), Text(theirs, offset, length)) << "bytes from " << offset;
    }
}

TEST_F(FormatCard, TheRunningProgramIsCopiedIntoThePcVolume) {
    MakeImage(4 * kGiB);
    ASSERT_TRUE(Format()) << message;
    const std::string pc = ExtractPcVolume();
    const std::string name = fs::read_symlink("/proc/self/exe").filename().string();

    ToolRun list = RunTool("mdir", {"-i", pc + "@@0", "::"});
    ASSERT_TRUE(list.found) << "mtools is needed";
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("DR_DISK"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(name), std::string::npos) << list.output;

    const std::string back = dir.File("program");
    ToolRun copy = RunTool("mcopy", {"-i", pc + "@@0", "::" + name, back});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    // 1 TiB is beyond the end of either file, so both are digested whole and a shortened copy is
    // noticed.
    EXPECT_EQ(Md5OfRange(back, 0, 1ull << 40), Md5OfRange("/proc/self/exe", 0, 1ull << 40));
}

TEST_F(FormatCard, TheProgramCopyIsLeftOutWhenMtoolsIsMissingOrTheProgramDoesNotFit) {
    MakeImage(4 * kGiB);
    const std::string large = dir.File("large-program");
    MakeSparseImage(large, 130ull << 20);
    struct Case {
        const char* what;
        KeptProgramSource source;
        const char* trace;
    };
    const Case cases[] = {
        {"no mtools", {"/proc/self/exe", dir.File("missing-mcopy")}, "is not installed"},
        {"too large", {large, "mcopy"}, "does not fit the card's PC volume"},
    };
    for (const Case& c : cases) {
        CardPrepOptions options = Options();
        options.program = c.source;
        storage_test::TraceCapture capture;
        ASSERT_TRUE(Format(options)) << c.what << ": " << message;
        EXPECT_NE(capture.Text().find(c.trace), std::string::npos) << c.what << "\n" << capture.Text();
        ToolRun list = RunTool("mdir", {"-i", ExtractPcVolume() + "@@0", "::"});
        EXPECT_NE(list.output.find("No files"), std::string::npos) << c.what << "\n" << list.output;
        // 120 MiB less the 96 sectors before the data area: 125829120 - 49152 = 125779968. No
        // cluster is taken, so no part of a copy is left behind.
        EXPECT_NE(list.output.find("125 779 968 bytes free"), std::string::npos) << c.what << "\n" << list.output;
    }
}

TEST_F(FormatCard, ACardThatGoesAwayDuringTheFormatIsNotReportedAsFormatted) {
    MakeImage(4 * kGiB);
    CDiskSystem disk(catalogue, Options());
    int steps = 0;
    const CardPrepStatus status = disk.FormatCard(image, BuildPcVolumeTemplate(), [&](int) {
        // On Linux a removed file can still be written through a descriptor that is already open,
        // so the loss need not show as a write error.
        if (++steps == 3) fs::remove(image);
    });
    EXPECT_EQ(status.code, CardPrepCode::kFailed);
    EXPECT_NE(status.detail.find("is no longer present"), std::string::npos) << status.Describe();
    // canonical would throw here, because the path no longer exists.
    EXPECT_EQ(status.path, fs::weakly_canonical(image).string());
}

// A format that is cut short must not leave a card that passes as finished. The callback runs
// inside FormatCard, between its steps, and opens the half-made card with the card reader.
TEST_F(FormatCard, UntilItsLastStepTheCardIsNotTakenForARecorderCard) {
    mkcard::Card::create(image, 4);  // a recorder card before the format
    ASSERT_GE(catalogue.RegisterImage(image), 0);
    std::vector<int> verdicts;
    CDiskSystem disk(catalogue, Options());
    ASSERT_TRUE(disk.FormatCard(image, BuildPcVolumeTemplate(),
                                [&](int percent) {
                                    if (percent == 5 || percent == 100) return;
                                    QDiskSystem reader(catalogue);
                                    verdicts.push_back(reader.Init(image));
                                    reader.Reset();
                                })
                    .Ok());
    // Without a report between 5 and 100 the loop below would pass with nothing checked.
    ASSERT_FALSE(verdicts.empty());
    for (int verdict : verdicts) EXPECT_EQ(verdict, -5) << "no \"KVFS\" label while the format runs";
    QDiskSystem reader(catalogue);
    EXPECT_EQ(reader.Init(image), 0);
    reader.Reset();
}
