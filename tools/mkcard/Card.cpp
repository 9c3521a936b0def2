/*
 * Formats a recorder card image and then changes single slots in it. Creating a card works out the
 * geometry first, and the later writes take their offsets from that stored geometry. Opening an
 * image derives the geometry from the file size again and counts the slots from the recording
 * table. The slot methods check the 1-based number, then either call the free function that does
 * the work or patch a few bytes at a fixed distance from the table address.
 */
#include "mkcard/Card.h"

#include <algorithm>

namespace mkcard {
namespace {

// Writes the FAT chains of slots 1..slots: each slot's 4096 clusters chained in
// order, its last cluster marked 0x0FFFFFFF, after the 12-byte FAT start.
void writeFat(ImageFile& image, const RecorderGeometry& g, int slots) {
    const uint64_t fatStart = kRecorderVolumeOffset + static_cast<uint64_t>(g.reservedSectors) * kSectorSize;
    // One past the last cluster in use, so the buffer covers entry 0 up to the end of the last
    // slot. One slot needs 4099 entries, 16396 bytes, which round up to 33 sectors.
    const uint32_t lastCluster = slotFirstCluster(slots + 1);
    Bytes fat(roundUp(static_cast<uint64_t>(lastCluster) * 4, kSectorSize), 0);
    // Entries 0 and 1 are reserved in a FAT, and entry 2 ends the one-cluster chain that holds the
    // recording table. This is why slot 1 starts at cluster 3.
    const uint8_t start[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    std::copy(std::begin(start), std::end(start), fat.begin());
    for (int s = 1; s <= slots; ++s) {
        const uint32_t first = slotFirstCluster(s);
        for (uint32_t c = first; c < first + kClustersPerSlot; ++c)
            put32(fat, c * 4, c + 1 == first + kClustersPerSlot ? 0x0FFFFFFF : c + 1);
    }
    image.write(fatStart, fat);
}

}  // namespace

uint64_t cardSizeForSlots(int slots) {
    if (slots < 1 || slots > kMaxTableEntries)
        throw MkcardError("slot count " + std::to_string(slots) + " is outside 1..256");
    // Volume overhead (reserved sectors, FAT, root cluster) stays below 64 MiB.
    uint64_t size = kRecorderVolumeOffset + static_cast<uint64_t>(slots) * kSlotSize + (1ull << 20);
    // The sum above does not know how the geometry rounds, so the loop adds 1 MiB until enough
    // slots fit. For 32 slots it starts at 4225 MiB, which yields 31, and stops at 4226 MiB.
    size = std::max(size, kDefaultCardSize);
    while (recorderGeometry(size / kSectorSize).slotCount < static_cast<uint32_t>(slots)) size += 1ull << 20;
    return size;
}

Card::Card(ImageFile image, RecorderGeometry geometry, int slots)
    : m_image(std::move(image)), m_geometry(geometry), m_slots(slots), m_media(std::make_unique<MediaSource>()) {}

Card Card::create(const std::string& path, const CardOptions& options) {
    uint64_t size = options.size;
    if (size == 0) size = options.slots > 0 ? cardSizeForSlots(options.slots) : kDefaultCardSize;
    if (size % kSectorSize != 0)
        throw MkcardError("card size " + std::to_string(size) + " is not a multiple of 512 bytes");
    const uint64_t sectors = size / kSectorSize;
    const RecorderGeometry g = recorderGeometry(sectors);
    const int fit = static_cast<int>(std::min<uint32_t>(g.slotCount, kMaxTableEntries));
    const int slots = options.slots > 0 ? options.slots : fit;
    // Checked before the file is created, because creating it replaces an existing image.
    if (slots > fit)
        throw MkcardError("a card of " + std::to_string(size) + " bytes holds " + std::to_string(fit) + " slots, not " +
                          std::to_string(slots));

    ImageFile image = ImageFile::create(path, size);
    image.write(0, firstVolumeTemplate(sectors));
    image.fill(kFirmwareSlot1, kSectorSize, 0xFF);
    image.fill(kFirmwareSlot2, kSectorSize, 0xFF);

    const Bytes boot = recorderBootSector(g);
    const Bytes info = fsInfoSector();
    // The geometry reserves at least 8 sectors, so sectors 0 to 7 stay clear of the FAT that
    // follows.
    for (uint64_t sector : {0u, 6u}) image.write(kRecorderVolumeOffset + sector * kSectorSize, boot);
    for (uint64_t sector : {1u, 7u}) image.write(kRecorderVolumeOffset + sector * kSectorSize, info);
    writeFat(image, g, slots);

    // Whole sectors of 32-byte entries: 16 slots take one sector, 17 take two.
    Bytes table(static_cast<size_t>((slots * 32 - 32) / 512 + 1) * kSectorSize, 0);
    for (int s = 1; s <= slots; ++s) {
        const auto entry = tableEntry(s);
        std::copy(entry.begin(), entry.end(), table.begin() + (s - 1) * 32);
    }
    image.write(g.tableAddress, table);
    image.write(g.tableAddress + kVolumeInfoOffset, volumeInfoSector(g));
    image.write(g.tableAddress + kSettingsOffset, settingsSector(options.settings));
    return Card(std::move(image), g, slots);
}

Card Card::create(const std::string& path, int slots) {
    CardOptions options;
    options.slots = slots;
    return create(path, options);
}

Card Card::open(const std::string& path) {
    ImageFile image = ImageFile::open(path);
    const RecorderGeometry g = recorderGeometry(image.size() / kSectorSize);
    const Bytes table = image.read(g.tableAddress, kMaxTableEntries * 32);
    // The first zero status byte ends the table. Entries marked deleted are nonzero and still
    // count, so the slots behind them stay reachable.
    int slots = 0;
    while (slots < kMaxTableEntries && table[static_cast<size_t>(slots) * 32] != 0) ++slots;
    return Card(std::move(image), g, slots);
}

void Card::checkSlot(int slot) const {
    if (slot < 1 || slot > m_slots)
        throw MkcardError("slot " + std::to_string(slot) + " is not on this card (1.." + std::to_string(m_slots) + ")");
}

uint64_t Card::slotOffset(int slot) const {
    checkSlot(slot);
    // The prefix is needed because this member hides the free function, which does not check the
    // slot itself.
    return mkcard::slotOffset(m_geometry, slot);
}

RecordingLayout Card::writeRecording(int slot, const RecordingSpec& spec) {
    return mkcard::writeRecording(m_image, slotOffset(slot), spec, *m_media);
}

GpsLogLayout Card::writeGpsLog(int slot, const GpsLogSpec& spec) {
    return mkcard::writeGpsLog(m_image, slotOffset(slot), spec);
}

// Both bytes are written on each call, so leaving out byte0 resets it to 0. The pair of slot 3
// lies at T + 0x2004.
void Card::setLock(int slot, uint8_t flags, uint8_t byte0) {
    checkSlot(slot);
    const uint8_t pair[2] = {byte0, flags};
    m_image.write(m_geometry.tableAddress + kLockMapOffset + static_cast<uint64_t>(slot - 1) * 2, pair);
}

void Card::zeroHeader(int slot) { m_image.fill(slotOffset(slot), kSectorSize, 0); }

// The status byte is the first letter of the entry's name. Writing 0 makes a later open() stop
// before this slot, while slotCount() of this object stays as it was.
void Card::setEntryStatus(int slot, uint8_t status) {
    checkSlot(slot);
    m_image.write(m_geometry.tableAddress + static_cast<uint64_t>(slot - 1) * 32, std::span(&status, 1));
}

void Card::setEntryAttribute(int slot, uint8_t attribute) {
    checkSlot(slot);
    m_image.write(m_geometry.tableAddress + static_cast<uint64_t>(slot - 1) * 32 + 11, std::span(&attribute, 1));
}

}  // namespace mkcard
