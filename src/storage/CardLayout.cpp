/*
 * Decodes the boot sectors and recording-table entries of a recorder card from raw bytes. The
 * 16-bit and 32-bit helpers check bounds and underlie the numeric fields, so a field outside its
 * buffer reads as 0 and a write there does nothing. Boot sectors are recognised by signature and
 * type text, and their fields then give the place of the recording table.
 */
#include "storage/CardLayout.h"

#include <algorithm>
#include <cstring>

namespace {

bool TextAt(const Sector& sector, size_t offset, const char* text) {
    // Compares exactly five bytes without a bounds check, so `text` needs five characters, hence
    // the space in "KVFS ", and `offset` may be at most 507.
    return std::memcmp(sector.data() + offset, text, 5) == 0;
}

}  // namespace

uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    // The shift binds tighter than the OR: bytes 34 12 (hex) give 0x1234.
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return static_cast<uint32_t>(ReadLe16(bytes, offset)) | static_cast<uint32_t>(ReadLe16(bytes, offset + 2)) << 16;
}

void WriteLe16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    if (offset + 2 > bytes.size()) return;
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

bool HasBootSignature(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

BootSectorTypeCode BootSectorTypeText(const Sector& sector, bool recorderTexts) {
    // The first match wins, so a FAT12 or FAT16 text at 54 takes precedence over whatever stands
    // at 82.
    if (TextAt(sector, 54, "FAT12")) return kBootFat12;
    if (TextAt(sector, 54, "FAT16")) return kBootFat16;
    if (TextAt(sector, 82, "FAT32")) return kBootFat32;
    if (recorderTexts && (TextAt(sector, 82, "KVFS ") || TextAt(sector, 82, "KVFAT"))) return kBootFat32;
    return kNoBootSector;
}

BootSectorTypeCode BootSectorType(const Sector& sector) {
    return HasBootSignature(sector) ? BootSectorTypeText(sector, true) : kNoBootSector;
}

uint64_t RecordingTableOffset(const Sector& boot, bool fat16Layout) {
    if (ReadLe16(boot, 11) != kSectorSize) return 0;
    const uint64_t reserved = ReadLe16(boot, 14);
    const uint64_t fats = boot[16];
    uint64_t fatSize = 0;
    if (fat16Layout) {
        fatSize = ReadLe16(boot, 22);
    } else {
        fatSize = ReadLe32(boot, 36);
        if (fatSize > kLargestFat32Size) return 0;
    }
    // Computed in 64 bits. For example, 32 reserved sectors and 2 FATs of 100 sectors give (32 +
    // 200) x 512 = 118784.
    return (reserved + fats * fatSize) * kSectorSize;
}

std::string DirFileEntry::Name() const {
    // A name that fills all 8 bytes has no terminating zero, so the search stops at the field's
    // end. Padding spaces are kept.
    auto end = std::find(bytes.begin(), bytes.begin() + 8, uint8_t{0});
    return std::string(bytes.begin(), end);
}

std::string DirFileEntry::LookupText() const {
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

uint32_t DirFileEntry::FirstCluster() const {
    // The high half lies at 20 and the low half at 26: halves 1 and 2 give 0x00010002.
    return static_cast<uint32_t>(ReadLe16(bytes, 20)) << 16 | ReadLe16(bytes, 26);
}

DirFileEntry DirFileEntry::FromBytes(std::span<const uint8_t, kDirEntrySize> source) {
    DirFileEntry entry;
    std::copy(source.begin(), source.end(), entry.bytes.begin());
    return entry;
}
