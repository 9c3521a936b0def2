// Boot-sector recognition, the table offset and the table entry fields.
#include "storage/CardLayout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Everything but the text and the signature is zero. The text is copied without its terminator and
// must fit between textAt and the end of the sector.
Sector BootSector(size_t textAt, const char* text, bool signature) {
    Sector sector{};
    std::memcpy(sector.data() + textAt, text, std::strlen(text));
    if (signature) {
        sector[510] = 0x55;
        sector[511] = 0xAA;
    }
    return sector;
}

}  // namespace

TEST(CardLayout, RecognisesBootSectorsByTypeTextAndSignature) {
    struct Case {
        size_t at;
        const char* text;
        bool signature;
        BootSectorTypeCode type;
        BootSectorTypeCode textOnlyPcTypes;  // BootSectorTypeText without the recorder texts
    };
    // The texts are matched in full, with case and padding, and at their own offset: 54 for FAT12
    // and FAT16, 82 for FAT32. The KV texts count as FAT32 only where recorder texts are allowed.
    // The last row shows that the text-only function ignores the missing signature, which
    // BootSectorType requires.
    const Case cases[] = {
        {54, "FAT12   ", true, kBootFat12, kBootFat12},       {54, "FAT16   ", true, kBootFat16, kBootFat16},
        {82, "FAT32   ", true, kBootFat32, kBootFat32},       {82, "KVFS    ", true, kBootFat32, kNoBootSector},
        {82, "KVFAT   ", true, kBootFat32, kNoBootSector},    {82, "KVFSX   ", true, kNoBootSector, kNoBootSector},
        {82, "fat32   ", true, kNoBootSector, kNoBootSector}, {54, "FAT32   ", true, kNoBootSector, kNoBootSector},
        {3, "NTFS    ", true, kNoBootSector, kNoBootSector},  {54, "FAT16   ", false, kNoBootSector, kBootFat16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at));
        const Sector sector = BootSector(c.at, c.text, c.signature);
        EXPECT_EQ(BootSectorType(sector), c.type);
        EXPECT_EQ(BootSectorTypeText(sector, false), c.textOnlyPcTypes);
        EXPECT_EQ(HasBootSignature(sector), c.signature);
    }
}

TEST(CardLayout, TableOffsetFollowsTheBootSectorFields) {
    // The 32-bit FAT size at offset 36 is written as two 16-bit halves, low half first.
    auto boot = [](uint16_t bytesPerSector, uint16_t reserved, uint8_t fats, uint16_t fat16, uint32_t fat32) {
        Sector s{};
        WriteLe16(s, 11, bytesPerSector);
        WriteLe16(s, 14, reserved);
        s[16] = fats;
        WriteLe16(s, 22, fat16);
        WriteLe16(s, 36, static_cast<uint16_t>(fat32));
        WriteLe16(s, 38, static_cast<uint16_t>(fat32 >> 16));
        return s;
    };
    // The table follows the reserved sectors and all FAT copies: 32 + 1 * 7500 = 7532 sectors of
    // 512 bytes, or byte 3856384.
    EXPECT_EQ(RecordingTableOffset(boot(512, 32, 1, 0, 7500), false), (32u + 7500u) * 512);
    EXPECT_EQ(RecordingTableOffset(boot(512, 32, 2, 0, 7500), false), (32u + 15000u) * 512);
    // With true, the 16-bit size at offset 22 counts and the 99 is ignored: 4 + 2 * 30 = 64
    // sectors.
    EXPECT_EQ(RecordingTableOffset(boot(512, 4, 2, 30, 99), true), (4u + 60u) * 512) << "FAT16 size field";
    // 0xFFFFF is the largest FAT size accepted; one more gives 0, the answer for a boot sector
    // that cannot be used.
    EXPECT_EQ(RecordingTableOffset(boot(512, 32, 1, 0, 0xFFFFF), false), (32ull + 0xFFFFF) * 512);
    EXPECT_EQ(RecordingTableOffset(boot(512, 32, 1, 0, 0x100000), false), 0u);
    // Any sector size but 512 is tested here by 4096, which also gives 0.
    EXPECT_EQ(RecordingTableOffset(boot(4096, 32, 1, 0, 7500), false), 0u);
    EXPECT_EQ(RecordingTableOffset(boot(512, 0, 0, 0, 0), false), 0u);
    // The largest 16-bit fields give 16776960 sectors, or 8589803520 bytes, so the sum must be
    // done in 64 bits.
    EXPECT_EQ(RecordingTableOffset(boot(512, 0xFFFF, 0xFF, 0xFFFF, 0), true), (0xFFFFull + 0xFFull * 0xFFFF) * 512);
}

TEST(CardLayout, TableEntryFieldsAreDecodedFromTheirOffsets) {
    uint8_t raw[32] = {'P', 'I', 'C', 'T', '0',  '0',  '4', '2', 'A',  'V', 'I',  0x0A, 3, 0, 0, 0,
                       0,   0,   0,   0,   0x01, 0x00, 0,   0,   0x7F, 0,   0x03, 0x10, 0, 0, 0, 0x08};
    const DirFileEntry entry = DirFileEntry::FromBytes(std::span<const uint8_t, 32>(raw, 32));
    EXPECT_EQ(entry.Name(), "PICT0042");
    // The text runs from the name through the attribute and the position byte up to the first
    // zero, at offset 13.
    EXPECT_EQ(entry.LookupText(), std::string("PICT0042AVI\x0A\x03", 13));
    EXPECT_EQ(entry.Attribute(), 0x0A);
    EXPECT_TRUE(entry.IsLocked());
    EXPECT_EQ(entry.ListPosition(), 3);
    EXPECT_EQ(entry.LockByte0(), 0x7F);
    // The cluster number is split: the high half 0x0001 is at offset 20 and the low half 0x1003 at
    // offset 26, both little-endian.
    EXPECT_EQ(entry.FirstCluster(), 0x00011003u);
    EXPECT_EQ(entry.SlotSize(), 0x08000000u);

    // Without a zero byte in the entry, only the 32-byte limit can end the text.
    uint8_t unterminated[32];
    std::memset(unterminated, 'X', sizeof unterminated);
    EXPECT_EQ(DirFileEntry::FromBytes(std::span<const uint8_t, 32>(unterminated, 32)).LookupText().size(), 32u)
        << "the lookup text never runs past the entry";
}
