// CardLayout: the recorder card's layout as the card reader, the card
// preparation and the card jobs read it.
//
//   byte 0                  boot sector of the first (PC) volume, label "KVFS..."
//   byte 512                its boot sector instead, when sector 0's 32-bit
//                           total-sector field is 0
//   VBR_START_ADDR          boot sector of the recorder volume
//   T (table address)       VBR_START_ADDR + (reserved + FATs x FAT size) x 512:
//                           the recording table, 256 DirFileEntry of 32 bytes
//   T + 8192                lock map: pair k belongs to the k-th listed entry
//                           (entry number k, DirFileEntry::IsListed)
//   T + 8704                volume information sector ("KV", sectors, AA 55)
//   T + 9216                settings sector
//   T + (c - 2) x 32768     cluster c (c >= 2); 32 KiB whatever the boot sector says
//
// Every field is decoded explicitly (little-endian, byte offsets) from
// buffers whose size the functions check.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t kSectorSize = 512;
constexpr uint64_t VBR_START_ADDR = 0x8000000;
constexpr uint64_t kRecorderClusterSize = 32768;
constexpr int kRecordingTableSlots = 256;
constexpr uint32_t kDirEntrySize = 32;
constexpr uint32_t kRecordingTableBytes = kRecordingTableSlots * kDirEntrySize;  // 8192
constexpr uint64_t kLockMapOffset = 8192;                                        // from the table address
constexpr uint32_t kLockMapBytes = 512;
constexpr uint64_t kVolumeInfoOffset = 8704;
constexpr uint64_t kSettingsSectorOffset = 9216;
constexpr uint32_t kLargestFat32Size = 0xFFFFF;

// Attribute bits of a table entry and the lock flags of lock-map byte 1.
constexpr uint8_t kAttributeDirectory = 0x10;
constexpr uint8_t kAttributeArchive = 0x20;
constexpr uint8_t kAttributeReserved80 = 0x80;
constexpr uint8_t kLockedMask = 0x0A;

using Sector = std::array<uint8_t, kSectorSize>;

uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t offset);
uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t offset);
void WriteLe16(std::span<uint8_t> bytes, size_t offset, uint16_t value);

// Bytes 510 and 511 are 0x55 0xAA.
bool HasBootSignature(const Sector& sector);

// Boot-sector type codes.
enum BootSectorTypeCode { kNoBootSector = 0, kBootFat12 = 1, kBootFat16 = 2, kBootFat32 = 3 };

// The type the sector's type text names, signature not checked: "FAT12" or
// "FAT16" at offset 54, "FAT32" at 82, and when `recorderTexts` also
// "KVFS " or "KVFAT" at 82 (first five characters, case-sensitive).
BootSectorTypeCode BootSectorTypeText(const Sector& sector, bool recorderTexts);

// A volume boot sector (signature and a known type text, recorder texts
// included) and its type code; kNoBootSector when it is none.
BootSectorTypeCode BootSectorType(const Sector& sector);

// Byte offset of the recording table inside the recorder volume, computed
// from its boot sector: 0 (failure) when bytes per sector is not 512, when a
// FAT32 FAT size exceeds kLargestFat32Size, or when the result is 0.
// `fat16Layout` selects the FAT12/16 FAT-size field (recorder type '1').
uint64_t RecordingTableOffset(const Sector& recorderBootSector, bool fat16Layout);

// One 32-byte recording-table entry, kept as its bytes.
struct DirFileEntry {
    std::array<uint8_t, kDirEntrySize> bytes{};

    // The name field (8 bytes, up to a zero byte), e.g. "PICT0001".
    std::string Name() const;
    // The entry's text as the name lookup sees it: bytes from the start up
    // to the first zero byte (so it runs on into the extension), at most 32.
    std::string LookupText() const;
    uint8_t Attribute() const { return bytes[11]; }
    // Whether the card reader lists the entry as it lies on the card: its
    // attribute has 0x20 and neither 0x10 nor 0x80. The listed entries,
    // counted in slot order from 0, are the card's entry numbers, which
    // recordings are known by and which pair the lock map with them.
    bool IsListed() const {
        return (bytes[11] & (kAttributeDirectory | kAttributeReserved80)) == 0 && (bytes[11] & kAttributeArchive) != 0;
    }
    // 0-based position among the listed entries (after loading).
    uint8_t ListPosition() const { return bytes[12]; }
    // Lock-map byte 0 of the entry, zero-extended (after loading).
    uint16_t LockByte0() const { return ReadLe16(bytes, 24); }
    // Lock-map byte 1: protection flags (after loading, in the attribute).
    bool IsLocked() const { return (bytes[11] & kLockedMask) != 0; }
    uint32_t FirstCluster() const;
    uint32_t SlotSize() const { return ReadLe32(bytes, 28); }

    static DirFileEntry FromBytes(std::span<const uint8_t, kDirEntrySize> source);
};
