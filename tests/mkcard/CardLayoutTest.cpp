// The card image as the recorder's format leaves it: first volume, recorder
// volume boot sector and FAT, recording table, lock map, volume information
// and settings sectors, read back byte by byte.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mkcard::test {
namespace {

// Checks card images against worked numbers and byte offsets. The geometry tests need only a
// sector count; the others let Card::create write an image in a scratch folder and read sectors
// back through card.image(). Positions in the recorder volume follow from its boot sector, which
// gives the table address, and slots are counted from there. text() keeps NUL bytes and does no
// bounds check, so at + n must lie within the buffer.
std::string text(const Bytes& b, size_t at, size_t n) {
    return std::string(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
}

TEST(CardLayout, GeometryOfA4GiBCard) {
    const RecorderGeometry g = recorderGeometry(8388608);
    // The recorder volume leaves out the first 0x40000 sectors: 8388608 - 262144 = 8126464.
    // Rounding down to whole cylinders of 132 * 63 = 8316 sectors gives 977 * 8316 = 8124732.
    EXPECT_EQ(g.volumeSectors, 8126464u);
    EXPECT_EQ(g.heads, 132u);
    EXPECT_EQ(g.sectorsPerTrack, 63u);
    EXPECT_EQ(g.cylinders, 977u);
    EXPECT_EQ(g.totalSectors, 8124732u);
    // F = (8124732 / 64 * 32) / 4096 + 1; R puts the data area on a cluster.
    EXPECT_EQ(g.fatSectors, 992u);
    EXPECT_EQ((g.reservedSectors + g.fatSectors) % 64, 0u);
    // A slot is 4096 clusters of 64 sectors, 262144 in all. 31 slots would need 8126464 sectors,
    // more than the 8124732 there are, so 30 fit.
    EXPECT_EQ(g.slotCount, 30u);
}

TEST(CardLayout, SizeLimits) {
    EXPECT_THROW(recorderGeometry(4194304), MkcardError);  // exactly 2 GiB
    EXPECT_NO_THROW(recorderGeometry(4194305));
    EXPECT_THROW(recorderGeometry(134217728ull + 262145), MkcardError);  // beyond the table
    EXPECT_EQ(recorderGeometry(kDefaultCardSize / 512).slotCount, 31u);
    EXPECT_GE(recorderGeometry(cardSizeForSlots(256) / 512).slotCount, 256u);
    // One MiB less must already cost a slot, so cardSizeForSlots may not overshoot by that much.
    EXPECT_LT(recorderGeometry((cardSizeForSlots(64) - (1 << 20)) / 512).slotCount, 64u);
}

TEST(CardLayout, FreshCardWith64Slots) {
    ScratchDir dir;
    const std::string path = dir.File("card.img");
    CardOptions options;
    options.slots = 64;
    options.settings.timeZoneHours = -5;
    Card card = Card::create(path, options);
    ImageFile& img = card.image();
    const uint64_t sectors = img.size() / 512;
    const RecorderGeometry& g = card.geometry();

    const Bytes first = img.read(0, 512);
    EXPECT_EQ(text(first, 3, 8), "K&V LABS");
    EXPECT_EQ(text(first, 43, 11), "KVFSFATDISK");
    EXPECT_EQ(text(first, 54, 8), "FAT16   ");
    EXPECT_EQ(get32(first, 32), static_cast<uint32_t>(sectors));
    EXPECT_EQ(get16(first, 510), 0xAA55u);
    EXPECT_EQ(text(img.read(64 * 512, 11), 0, 11), "DR_DISK    ");
    EXPECT_EQ(img.read(kFirmwareSlot1, 512), Bytes(512, 0xFF));
    EXPECT_EQ(img.read(kFirmwareSlot2, 512), Bytes(512, 0xFF));

    const Bytes boot = img.read(0x8000000, 512);
    EXPECT_EQ(boot[0], 0xE9);
    EXPECT_EQ(get16(boot, 11), 512u);
    EXPECT_EQ(boot[13], 64);
    EXPECT_EQ(boot[16], 1);
    EXPECT_EQ(get32(boot, 36), g.fatSectors);
    EXPECT_LE(get32(boot, 36), 0xFFFFFu);
    EXPECT_EQ(get32(boot, 44), 2u);
    // The length 11 is needed: without it the string would end at the first NUL and lose the
    // padding.
    EXPECT_EQ(text(boot, 71, 11), std::string("NO NAME\0\0\0\0", 11));
    EXPECT_EQ(text(boot, 82, 8), "KVFS    ");
    EXPECT_EQ(get16(boot, 510), 0xAA55u);
    // As usual on FAT32, sector 6 holds a copy of the boot sector, and sector 1 the free-space
    // information, where 0xFFFFFFFF means the free count is unknown.
    EXPECT_EQ(img.read(0x8000000 + 6 * 512, 512), boot);
    const Bytes info = img.read(0x8000000 + 512, 512);
    EXPECT_EQ(text(info, 0, 4), "RRaA");
    EXPECT_EQ(text(info, 484, 4), "rrAa");
    EXPECT_EQ(get32(info, 488), 0xFFFFFFFFu);
    EXPECT_EQ(get32(info, 492), 2u);

    // The table address as the card reader computes it from the boot sector.
    const uint64_t T = 0x8000000 + (get16(boot, 14) + boot[16] * get32(boot, 36)) * 512ull;
    EXPECT_EQ(T, card.tableAddress());
    EXPECT_EQ(T % 32768, 0u);
    // 256 entries of 32 bytes fill these 8192 bytes, so the lock map can start right behind them
    // at T + 0x2000. Table, lock map, volume information and settings share cluster 2, and slot 1
    // starts one cluster (32768 bytes) after T.
    const Bytes table = img.read(T, 8192);
    for (int s = 1; s <= 64; ++s) {
        const size_t at = static_cast<size_t>(s - 1) * 32;
        char name[9];
        std::snprintf(name, sizeof name, "PICT%04d", s);
        EXPECT_EQ(text(table, at, 11), std::string(name) + "AVI");
        EXPECT_EQ(table[at + 11], 0x20);
        // The cluster number is split, high half at 20 and low half at 26. The high half matters
        // from slot 17 on: 3 + 16 * 4096 = 65539, stored as 1 and 3.
        const uint32_t cluster = get16(table, at + 20) << 16 | get16(table, at + 26);
        EXPECT_EQ(cluster, 3u + 4096u * static_cast<uint32_t>(s - 1));
        EXPECT_EQ(get32(table, at + 28), 0x8000000u);
        EXPECT_EQ(T + (cluster - 2) * 32768ull, card.slotOffset(s));
    }
    EXPECT_EQ(table[64 * 32], 0);  // the first unused entry ends the table
    EXPECT_EQ(card.slotOffset(1), T + 32768);
    EXPECT_EQ(card.slotOffset(2), T + 32768 + 0x8000000);

    EXPECT_EQ(img.read(T + 0x2000, 512), Bytes(512, 0));  // lock map
    const Bytes volume = img.read(T + 0x2200, 512);
    EXPECT_EQ(text(volume, 0, 2), "KV");
    // 0x40000 sectors of 512 bytes are the 0x8000000 bytes in front of the recorder volume.
    EXPECT_EQ(get32(volume, 2), sectors - 0x40000);
    EXPECT_EQ(volume[6], 0xAA);
    EXPECT_EQ(volume[7], 0x55);
    const Bytes settings = img.read(T + 0x2400, 512);
    EXPECT_EQ(settings[40], 0x55);
    EXPECT_EQ(static_cast<int8_t>(settings[41]), -5);
    EXPECT_EQ(Bytes(settings.begin(), settings.begin() + 32), Bytes(32, 0));  // no password

    // FAT: clusters 0..2 in use, each slot one chain ending in 0x0FFFFFFF.
    const uint64_t fat = 0x8000000 + get16(boot, 14) * 512ull;
    const Bytes fatStart = img.read(fat, 16);
    EXPECT_EQ(get32(fatStart, 0), 0x0FFFFFF8u);
    EXPECT_EQ(get32(fatStart, 8), 0x0FFFFFFFu);
    EXPECT_EQ(get32(fatStart, 12), 4u);
    // Slot 1 owns clusters 3 to 4098, so 4097 still points onward, 4098 ends the chain and 4099
    // begins slot 2. The cluster after slot 64, number 262147, must be free.
    EXPECT_EQ(get32(img.read(fat + 4097 * 4, 4), 0), 4098u);
    EXPECT_EQ(get32(img.read(fat + 4098 * 4, 4), 0), 0x0FFFFFFFu);
    EXPECT_EQ(get32(img.read(fat + 4099 * 4, 4), 0), 4100u);
    EXPECT_EQ(get32(img.read(fat + (3 + 64 * 4096) * 4ull, 4), 0), 0u);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_blocks counts 512-byte units actually allocated. 64 slots of 128 MiB span 8 GiB, so
    // staying under 16 MiB requires the slots to remain holes in the file.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 16ull << 20);
}

TEST(CardLayout, LocksEntriesAndSettings) {
    ScratchDir dir;
    CardSettings settings;
    settings.passwordDigest = passwordDigest("1234");
    settings.deviceSettings = true;
    settings.resolution720p = false;
    settings.frameRate30 = false;
    settings.gsensorSensitivity = {3, 4, 5};
    CardOptions options;
    options.slots = 8;
    options.settings = settings;
    Card card = Card::create(dir.File("card.img"), options);
    card.setLock(4, 0x08);
    card.setLock(2, 0x02, 0x11);
    card.setEntryStatus(6, 'D');
    card.setEntryAttribute(5, 0x10);
    card.zeroHeader(3);

    // Each slot has two bytes at 2 * (slot - 1). The second argument of setLock lands in the
    // second byte and the optional third in the first, so slot 2 reads 0x11, 0x02.
    const Bytes lock = card.image().read(card.tableAddress() + 0x2000, 16);
    EXPECT_EQ(lock, (Bytes{0, 0, 0x11, 0x02, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes table = card.image().read(card.tableAddress(), 256);
    EXPECT_EQ(table[5 * 32], 'D');
    EXPECT_EQ(table[4 * 32 + 11], 0x10);
    EXPECT_EQ(card.image().read(card.slotOffset(3), 512), Bytes(512, 0));

    const Bytes s = card.image().read(card.tableAddress() + 0x2400, 64);
    EXPECT_EQ(text(s, 0, 32), "81dc9bdb52d04dc20036dbd8313ed055");  // MD5 of "1234"
    EXPECT_EQ(s[42], 0);
    EXPECT_EQ(s[43], 0);
    EXPECT_EQ(s[45], 3);
    EXPECT_EQ(s[47], 5);
    EXPECT_EQ(s[48], 0x55);

    EXPECT_THROW(card.setLock(9, 0x08), MkcardError);
    EXPECT_THROW(card.slotOffset(0), MkcardError);

    // Only the path is passed, so slot count and table address must be recovered from the image
    // itself.
    Card reopened = Card::open(dir.File("card.img"));
    EXPECT_EQ(reopened.slotCount(), 8);
    EXPECT_EQ(reopened.tableAddress(), card.tableAddress());
}

TEST(CardLayout, RefusesCardsThatCannotHoldTheSlots) {
    ScratchDir dir;
    struct Case {
        uint64_t size;
        int slots;
    };
    // The default size holds 31 slots, not 40; exactly 2 GiB is still too small; and one extra
    // byte leaves a partial sector.
    for (const Case c : {Case{kDefaultCardSize, 40}, Case{2ull << 30, 0}, Case{kDefaultCardSize + 1, 0}}) {
        CardOptions options;
        options.size = c.size;
        options.slots = c.slots;
        EXPECT_THROW(Card::create(dir.File("card.img"), options), MkcardError) << c.size << " " << c.slots;
    }
    EXPECT_THROW(Card::create(dir.File("nodir/card.img")), MkcardError);
}

}  // namespace
}  // namespace mkcard::test
