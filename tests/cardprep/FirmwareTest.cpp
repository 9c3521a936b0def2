// Firmware: word sums and the image checks, the slot choice, the head
// sector and the blocks written into a slot of a recorder card.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "storage/CardFields.h"
#include "cardprep/Firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace cardprep_test;
using storage_test::ReadFileBytes;

namespace {

// A firmware file of `size` bytes with varied content; its value at 4092
// is its body sum when `valid`.
std::vector<uint8_t> FirmwareFile(size_t size, bool valid = true) {
    std::vector<uint8_t> file(size);
    // The lowest bit is set in each byte, so no byte is 0 and the content can be told from zero
    // padding.
    for (size_t i = 0; i < size; ++i) file[i] = storage_test::PatternByte(i) | 1;
    // The body sum starts at byte 4096, so storing it in bytes 4092 to 4095 does not change the
    // sum itself. The whole sum does change, and has to be taken after this step.
    if (valid) WriteLe32(file, 4092, ComputeFirmwareSums(file).body);
    return file;
}

class Firmware : public CardPrepTest {
protected:
    void SetUp() override {
        mkcard::Card::create(image, 1);
        ASSERT_GE(catalogue.RegisterImage(image), 0);
        settingsAddress = mkcard::Card::open(image).tableAddress() + 0x2400;
    }

    // The sums passed on are the true ones of `image_`, so a refusal comes from the image, the
    // slot or the card and not from wrong sums. The status text stays in `message` for the tests
    // to print.
    CardPrepCode Upload(const std::vector<uint8_t>& image_, int slotMiB) {
        CDiskSystem disk(catalogue, Options());
        const FirmwareSums sums = ComputeFirmwareSums(image_);
        const CardPrepStatus status = disk.UploadFirmware(image, image_, sums.whole, sums.body, slotMiB);
        message = status.Describe();
        return status.code;
    }

    // Looks at the head sector only: an upload writes the sum and size there, while a slot nobody
    // wrote to still holds 0xFF from the card's creation.
    bool SlotEmpty(uint64_t slot) { return ReadFileBytes(image, slot, 512) == std::vector<uint8_t>(512, 0xFF); }

    uint64_t settingsAddress = 0;
    std::string message;
};

}  // namespace

TEST(FirmwareChecks, WordSumsSizesAndTheBodyRange) {
    // Words are little-endian: 0x0201 + 0x0003 = 0x0204. The next line shows that the carry out of
    // 16 bits is kept, as 0xFFFF + 0xFFFF = 0x1FFFE.
    EXPECT_EQ(FirmwareWordSum(std::vector<uint8_t>{0x01, 0x02, 0x03}), 0x0204u) << "odd length: one zero byte more";
    EXPECT_EQ(FirmwareWordSum(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), 0x1FFFEu);
    EXPECT_EQ(FirmwareWordSum({}), 0u);

    struct Case {
        size_t size;
        bool checked;
    };
    // Both limits belong to the accepted range: 0xA0000 and 0x7FFE00 bytes are summed, while one
    // byte less or more gives 0 for both sums.
    for (const Case& c : {Case{0x9FFFF, false}, Case{0xA0000, true}, Case{0x7FFE00, true}, Case{0x7FFE01, false}}) {
        const std::vector<uint8_t> file = FirmwareFile(c.size, false);
        const FirmwareSums sums = ComputeFirmwareSums(file);
        EXPECT_EQ(sums.whole != 0, c.checked) << c.size;
        EXPECT_EQ(sums.body != 0, c.checked) << c.size;
        if (c.checked) {
            EXPECT_EQ(sums.whole, FirmwareWordSum(file));
            // The body ends at 4096 + 0x9F000 = 0xA0000, which is exactly the smallest accepted
            // size, so an accepted file always contains all of it.
            EXPECT_EQ(sums.body, FirmwareWordSum(std::span(file).subspan(4096, 0x9F000)));
        }
    }

    // The 100 extra bytes give the file content behind the body, so that the bytes just before it
    // (4095) and just after it (0xA0000) can both be changed.
    std::vector<uint8_t> file = FirmwareFile(0xA0000 + 100, false);
    const FirmwareSums sums = ComputeFirmwareSums(file);
    for (size_t outside : {4095ul, 4096ul + 0x9F000}) {
        std::vector<uint8_t> changed = file;
        changed[outside] ^= 0x40;
        EXPECT_EQ(ComputeFirmwareSums(changed).body, sums.body) << outside;
        EXPECT_NE(ComputeFirmwareSums(changed).whole, sums.whole) << outside;
    }
    file[4096] ^= 0x40;
    EXPECT_NE(ComputeFirmwareSums(file).body, sums.body);
}

TEST(FirmwareChecks, ImageAcceptanceSlotChoiceAndBlockCount) {
    const std::vector<uint8_t> valid = FirmwareFile(0xA0000);
    const uint32_t body = ComputeFirmwareSums(valid).body;
    EXPECT_TRUE(IsFirmwareImage(valid, body));
    EXPECT_FALSE(IsFirmwareImage(valid, body + 1));
    std::vector<uint8_t> boot = FirmwareFile(0xA0000, false);
    std::memcpy(boot.data(), "KVBOOT", 6);
    EXPECT_TRUE(IsFirmwareImage(boot, 12345)) << "whatever its value at 4092";
    EXPECT_FALSE(IsFirmwareImage(std::vector<uint8_t>(100, 0), 1));

    std::vector<uint8_t> image(800000, 0);
    EXPECT_EQ(ChooseFirmwareSlot(image, 0), kFirmwareSlot125) << "value at 688632 is 0";
    // This is the highest of the four bytes of the little-endian value at 688632. The slot changes
    // only if all four are read, not just the first one.
    image[688635] = 1;
    EXPECT_EQ(ChooseFirmwareSlot(image, 0), kFirmwareSlot120);
    // The value needs bytes 688632 to 688635, so a span of 688634 bytes cuts it in half and counts
    // as having none.
    EXPECT_EQ(ChooseFirmwareSlot(std::span(image).first(688634), 0), kFirmwareSlot125) << "value not inside";
    EXPECT_EQ(ChooseFirmwareSlot(image, 125), kFirmwareSlot125);
    EXPECT_EQ(ChooseFirmwareSlot(std::vector<uint8_t>(10), 120), kFirmwareSlot120);
    EXPECT_FALSE(ChooseFirmwareSlot(image, 64)) << "no firmware slot there";

    // A further zero block when fewer than 512 bytes of the last block are free.
    EXPECT_EQ(FirmwareBlockCount(101888), 1u);
    // The count is the size plus 512, divided by 102400 and rounded up: 101889 + 512 = 102401
    // needs 2 blocks, and 204800 + 512 = 205312 needs 3.
    EXPECT_EQ(FirmwareBlockCount(101889), 2u);
    EXPECT_EQ(FirmwareBlockCount(102400), 2u);
    EXPECT_EQ(FirmwareBlockCount(204288), 2u);
    EXPECT_EQ(FirmwareBlockCount(204800), 3u);
}

TEST_F(Firmware, AnImageLandsInTheSlotItChoosesWithHeadAndBlocks) {
    // 102400 x 7 - 512 = 716288: the last block has exactly 512 bytes free.
    std::vector<uint8_t> file = FirmwareFile(716288);
    // A value other than 0 here makes the upload, called with slot 0, choose the 120 slot by
    // itself.
    WriteLe32(file, 688632, 1);
    WriteLe32(file, 4092, ComputeFirmwareSums(file).body);
    // The whole sum covers the bytes at 4092 and 688632, so it is taken after both have been
    // written.
    const FirmwareSums sums = ComputeFirmwareSums(file);
    ASSERT_EQ(Upload(file, 0), CardPrepCode::kDone) << message;

    const std::vector<uint8_t> head = ReadFileBytes(image, kFirmwareSlot120, 512);
    EXPECT_EQ(ReadLe32(head, 0), sums.whole);
    EXPECT_EQ(ReadLe32(head, 4), file.size());
    EXPECT_TRUE(std::all_of(head.begin() + 8, head.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(ReadFileBytes(image, kFirmwareSlot120 + 512, file.size()), file);
    // Seven blocks hold 716800 bytes and the file 716288, so these 512 zeros are the padding of
    // the last block.
    EXPECT_EQ(ReadFileBytes(image, kFirmwareSlot120 + 512 + file.size(), 512), std::vector<uint8_t>(512, 0));
    EXPECT_TRUE(SlotEmpty(kFirmwareSlot125));

    // One byte more: a further all-zero block (8 blocks) is written.
    file.push_back(0x5A);
    // The eighth block and one byte behind it are filled with 0xEE first. Zeros found there
    // afterwards must come from the upload, and the surviving 0xEE shows where it stopped. The
    // added byte leaves 511 bytes free in block seven, one too few.
    storage_test::PatchFile(image, kFirmwareSlot120 + 512 + 7 * 102400, std::vector<uint8_t>(102400 + 1, 0xEE));
    ASSERT_EQ(Upload(file, 120), CardPrepCode::kDone) << message;
    EXPECT_EQ(ReadLe32(ReadFileBytes(image, kFirmwareSlot120, 8), 4), file.size());
    EXPECT_EQ(ReadFileBytes(image, kFirmwareSlot120 + 512 + 7 * 102400, 102400), std::vector<uint8_t>(102400, 0));
    EXPECT_EQ(ReadFileBytes(image, kFirmwareSlot120 + 512 + 8 * 102400, 1), std::vector<uint8_t>{0xEE})
        << "nothing behind the last block";

    const std::vector<uint8_t> settings = ReadFileBytes(image, settingsAddress, 64);
    EXPECT_EQ(settings[40], 0x55);
    EXPECT_EQ(settings[41], utcOffset) << "the upload writes the PC's time zone";
}

TEST_F(Firmware, ABootImageGoesToTheNamedSlot) {
    std::vector<uint8_t> file = FirmwareFile(0xA0000, false);
    std::memcpy(file.data(), "KVBOOT", 6);
    ASSERT_EQ(Upload(file, 125), CardPrepCode::kDone) << message;
    EXPECT_EQ(ReadLe32(ReadFileBytes(image, kFirmwareSlot125, 8), 4), 0xA0000u);
    EXPECT_EQ(ReadFileBytes(image, kFirmwareSlot125 + 512, 6), std::vector<uint8_t>(file.begin(), file.begin() + 6));
    EXPECT_TRUE(SlotEmpty(kFirmwareSlot120));
}

TEST_F(Firmware, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int slot;
        CardPrepCode result;
    };
    constexpr CardPrepCode kNotFirmware = CardPrepCode::kNotFirmwareImage;
    // Images with a matching check value stand in the last three rows, so the slot alone is the
    // reason there. In the last row head and file together fill exactly 8 MiB, but writing whole
    // blocks takes 82 x 102400 = 8396800 bytes and runs over.
    const Case cases[] = {
        {"check value differs", FirmwareFile(0xA0000, false), 0, kNotFirmware},
        {"no such slot", FirmwareFile(0xA0000), 64, kNotFirmware},
        {"beyond the 125 MiB slot into the recorder volume", FirmwareFile(0x400000), 125, kNotFirmware},
        {"beyond the 120 MiB slot into the recorder volume", FirmwareFile(0x7FFE00), 120, kNotFirmware},
    };
    // The digest spans the first 129 MiB, which takes in both slots and the start of what lies
    // behind them. One comparison after the loop covers all refusals together.
    const std::string before = Md5OfRange(image, 0, 0x8000000 + 0x100000);
    for (const Case& c : cases) {
        EXPECT_EQ(Upload(c.file, c.slot), c.result) << c.what;
        EXPECT_FALSE(message.empty()) << c.what;
    }
    EXPECT_EQ(Md5OfRange(image, 0, 0x8000000 + 0x100000), before);
}

TEST_F(Firmware, OnlyACardInTheRecordersFormatTakesFirmware) {
    const std::vector<uint8_t> file = FirmwareFile(0xA0000);
    const std::vector<uint8_t> sector0 = ReadFileBytes(image, 0, 512);

    // Sector 0's total-sectors field 0: the label is read from sector 1.
    std::vector<uint8_t> patched = sector0;
    WriteLe32(patched, 32, 0);
    storage_test::PatchFile(image, 0, patched);
    // Sector 1 holds no label yet, so the card is refused. Between this upload and the next only
    // sector 1 changes, which ties the acceptance to the 11 characters at its offset 43.
    EXPECT_EQ(Upload(file, 0), CardPrepCode::kNotRecorderFormat);
    std::vector<uint8_t> sector1(512, 0);
    std::memcpy(sector1.data() + 43, "KVFSFATDISK", 11);
    storage_test::PatchFile(image, 512, sector1);
    EXPECT_EQ(Upload(file, 0), CardPrepCode::kDone) << message;

    const std::string blank = dir.File("blank.img");
    MakeSparseImage(blank, 4 * kGiB);
    ASSERT_GE(catalogue.RegisterImage(blank), 0);
    CDiskSystem disk(catalogue, Options());
    const FirmwareSums sums = ComputeFirmwareSums(file);
    EXPECT_EQ(disk.UploadFirmware(blank, file, sums.whole, sums.body, 0).code, CardPrepCode::kNotRecorderFormat);
    // The image was created without any data, so even a single sector written before the refusal
    // would show up as allocated space.
    EXPECT_EQ(AllocatedBytes(blank), 0u);
}

TEST(FirmwareFile, ReadsTheFileAndNoMoreThanTheChecksNeed) {
    storage_test::ScratchDir dir;
    const std::string valid = dir.File("fw.bin");
    const std::vector<uint8_t> bytes = FirmwareFile(0xA0000 + 3);
    std::ofstream(valid, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string error;
    EXPECT_EQ(ReadFirmwareFile(valid, error), bytes);

    const std::string huge = dir.File("huge.bin");
    std::ofstream(huge).flush();
    std::filesystem::resize_file(huge, 64ull << 20);
    const auto read = ReadFirmwareFile(huge, error);
    ASSERT_TRUE(read.has_value());
    // Of the 64 MiB only one byte more than the limit is read. That is enough for the size check
    // to see that the file is too large, and the sums come out as 0.
    EXPECT_EQ(read->size(), kFirmwareMaxFileBytes + 1);
    EXPECT_EQ(ComputeFirmwareSums(*read).body, 0u);

    EXPECT_FALSE(ReadFirmwareFile(dir.File("missing.bin"), error).has_value());
    EXPECT_NE(error.find("missing.bin: No such file or directory"), std::string::npos) << error;
}
