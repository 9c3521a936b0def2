// What a format would overwrite: the contents of cards and files told before
// the question, and an image file that holds unknown data (no card image: a
// stranger's file named by mistake) refused unless the format is forced.
#include "CardPrepTestSupport.h"
#include "cardprep/PcVolumeTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace cardprep_test;

namespace {

class FormatTargetTest : public CardPrepTest {
protected:
    // The braces hold two iterators, which cannot convert to uint8_t, so the vector's range
    // constructor is chosen and each character becomes one byte.
    std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

TEST_F(FormatTargetTest, TellsWhatACardImageHoldsNow) {
    struct Case {
        const char* name;
        // Called in the loop, not while the table is built: the cases share one image path, and
        // each starts with MakeImage.
        std::function<void()> make;
        CardContents contents;
    };
    const Case cases[] = {
        {"a new sparse image", [&] { MakeImage(4 * kGiB); }, CardContents::kBlank},
        {"zeros written out inside",
         [&] {
             MakeImage(4 * kGiB);
             // Zeros that were written can take up disk blocks, so the blank verdict has to rest
             // on the bytes and not on the file consisting of holes.
             storage_test::PatchFile(image, kGiB, std::vector<uint8_t>(1 << 20, 0));
         },
         CardContents::kBlank},
        {"a card formatted for the recorder",
         [&] {
             MakeImage(4 * kGiB);
             CDiskSystem(catalogue, Options()).FormatCard(image, BuildPcVolumeTemplate(), nullptr);
         },
         CardContents::kRecorderCard},
        {"a card turned back into a PC card",
         [&] {
             MakeImage(4 * kGiB);
             CDiskSystem(catalogue, Options()).RemoveCardFormat(image, nullptr);
         },
         CardContents::kPcFatVolume},
        {"a FAT volume made by mkfs.fat",
         [&] {
             MakeImage(4 * kGiB);
             // ASSERT_EQ in a lambda leaves just the lambda; the checks in the loop still run.
             ASSERT_EQ(RunTool("mkfs.fat", {"-F", "32", image}).exitCode, 0);
         },
         CardContents::kPcFatVolume},
        {"a FAT volume behind a partition table",
         [&] {
             MakeImage(4 * kGiB);
             ASSERT_EQ(RunTool("mkfs.fat", {"--offset", "2048", image, "1000000"}).exitCode, 0);
             std::vector<uint8_t> table(512, 0);
             table[446 + 4] = 0x0C;      // FAT32 (LBA)
             // The first partition entry starts at 446 and keeps its start sector as a
             // little-endian number at 446 + 8. 0x08 in the second byte gives 0x0800 = 2048, the
             // offset passed to mkfs.fat. The entry's sector count stays zero, and the volume must
             // be found all the same.
             table[446 + 8 + 1] = 0x08;  // first sector 2048
             table[510] = 0x55;
             table[511] = 0xAA;
             storage_test::PatchFile(image, 0, table);
         },
         CardContents::kPcFatVolume},
        {"an archive",
         [&] {
             MakeImage(3 * kGiB);
             storage_test::PatchFile(image, 0, Bytes("backup-of-photos/\0\0\0\0 ustar"));
         },
         CardContents::kUnknownData},
        {"zeros in front, data far inside",
         [&] {
             MakeImage(4 * kGiB);
             // A single byte beyond 2 GiB: a check that read just the front of the file would call
             // this image blank.
             storage_test::PatchFile(image, 2 * kGiB + 5, {1});
         },
         CardContents::kUnknownData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        CDiskSystem disk(catalogue, Options());
        const CardPrepResult<FormatTarget> checked = disk.CheckFormatTarget(image, FormatKind::kPcCard, false);
        // The value is filled in even when the status is a refusal; contents, size and path are
        // compared for the kUnknownData cases too.
        const FormatTarget& target = checked.value;
        EXPECT_EQ(target.contents, c.contents) << CardContentsName(target.contents);
        EXPECT_EQ(checked.status.code,
                  c.contents == CardContents::kUnknownData ? CardPrepCode::kNotACardImage : CardPrepCode::kDone)
            << checked.status.Describe();
        EXPECT_TRUE(target.imageFile);
        // This is the logical size. The blocks allocated for a sparse image are far fewer.
        EXPECT_EQ(target.bytes, std::filesystem::file_size(image));
        EXPECT_EQ(target.devicePath, std::filesystem::canonical(image).string());
        // Forced, the check lets the file through.
        EXPECT_EQ(disk.CheckFormatTarget(image, FormatKind::kPcCard, true).status.code, CardPrepCode::kDone);
    }
}

TEST_F(FormatTargetTest, AnImageOfUnknownDataIsNeitherFormattedNorUnformattedUnlessForced) {
    MakeImage(3 * kGiB);
    const std::vector<uint8_t> head = Bytes("PK\x03\x04 holiday-photos.zip");
    const std::vector<uint8_t> inside(4096, 0x77);
    storage_test::PatchFile(image, 0, head);
    // The two patches mark the start of the PC volume and the start of the recorder volume, where
    // a format that went ahead would change them.
    storage_test::PatchFile(image, 0x8000000, inside);
    // The marked ranges would not show a write into a hole elsewhere in the file; a grown
    // allocation does.
    const uint64_t allocated = AllocatedBytes(image);

    CDiskSystem disk(catalogue, Options());
    const CardPrepStatus formatted = disk.FormatCard(image, BuildPcVolumeTemplate(), nullptr);
    EXPECT_EQ(formatted.code, CardPrepCode::kNotACardImage);
    EXPECT_NE(formatted.detail.find("no card image"), std::string::npos) << formatted.Describe();
    EXPECT_EQ(disk.RemoveCardFormat(image, nullptr, false).code, CardPrepCode::kNotACardImage);
    EXPECT_EQ(storage_test::ReadFileBytes(image, 0, head.size()), head);
    EXPECT_EQ(storage_test::ReadFileBytes(image, 0x8000000, inside.size()), inside);
    EXPECT_EQ(AllocatedBytes(image), allocated);

    // Checks that refuse for other reasons come first: the size for the
    // recorder's format.
    MakeImage(2 * kGiB);
    storage_test::PatchFile(image, 0, head);
    // Both reasons apply to this image, a size of exactly 2 GiB and unknown data, and the size is
    // the one reported. The kind must be kRecorderCard, since the limit belongs to that format.
    EXPECT_EQ(disk.CheckFormatTarget(image, FormatKind::kRecorderCard, false).status.code, CardPrepCode::kCardTooSmall);

    MakeImage(3 * kGiB);
    storage_test::PatchFile(image, 0, head);
    const CardPrepStatus forced = disk.FormatCard(image, BuildPcVolumeTemplate(), nullptr, true);
    EXPECT_EQ(forced.code, CardPrepCode::kDone) << forced.Describe();
    // Force is needed once: after the forced format the image counts as a recorder card, so the
    // unforced check lets it through.
    const CardPrepResult<FormatTarget> checked = disk.CheckFormatTarget(image, FormatKind::kPcCard, false);
    EXPECT_EQ(checked.status.code, CardPrepCode::kDone);
    EXPECT_EQ(checked.value.contents, CardContents::kRecorderCard);
}

}  // namespace
