// CardLayout: where the recorder's format puts things on a card, and the
// sectors it writes there.
//
//   byte 0             first (PC) volume: FAT16 boot record labelled "KVFSFATDISK",
//                      its FATs and a root directory with the label "DR_DISK"
//   0x7800000/0x7D00000 the two firmware slots, erased (0xFF head sector)
//   0x8000000          recorder volume: FAT32-style boot sector (type "KVFS    "),
//                      FS-info, backups at sectors 6/7, one FAT with one chain per slot
//   T = data area      recording table (32-byte "PICT%04d" "AVI" entries)
//   T + 0x2000         lock map, two bytes per listed recording
//   T + 0x2200         volume information sector ("KV", volume sectors, AA 55)
//   T + 0x2400         settings sector (password digest, time zone, device settings)
//   T + 0x8000 + (n-1) * 128 MiB   recording slot n (1-based), 128 MiB each
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/Error.h"

#include <array>
#include <cstdint>
#include <string>

namespace mkcard {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kRecorderVolumeOffset = 0x8000000;  // 128 MiB, sector 0x40000
constexpr uint64_t kRecorderVolumeSector = kRecorderVolumeOffset / kSectorSize;
constexpr uint64_t kClusterSize = 32768;
constexpr uint64_t kSlotSize = 0x8000000;  // 128 MiB = 4096 clusters
constexpr uint64_t kClustersPerSlot = kSlotSize / kClusterSize;
constexpr uint64_t kLockMapOffset = 0x2000;  // from the table address
constexpr uint64_t kVolumeInfoOffset = 0x2200;
constexpr uint64_t kSettingsOffset = 0x2400;
constexpr uint64_t kFirmwareSlot1 = 0x7800000;
constexpr uint64_t kFirmwareSlot2 = 0x7D00000;
constexpr int kMaxTableEntries = 256;                                       // 8 KiB of 32-byte entries
constexpr uint64_t kMinCardSize = 0x400000ull * kSectorSize + kSectorSize;  // more than 2 GiB

// The FAT32-style geometry the formatter computes for the recorder volume.
struct RecorderGeometry {
    uint64_t volumeSectors = 0;  // disk sectors - 0x40000 (what the volume info sector holds)
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t cylinders = 0;        // kept in 16 bits
    uint32_t totalSectors = 0;     // cylinders * heads * sectors per track
    uint32_t reservedSectors = 0;  // R: puts the data area on a cluster boundary
    uint32_t fatSectors = 0;       // F
    uint64_t tableAddress = 0;     // T: byte offset of cluster 2 on the disk
    uint32_t slotCount = 0;        // 128 MiB slots that fit (data clusters / 4096)
};

// Geometry of a card of diskSectors 512-byte sectors; throws MkcardError when
// the card is 2 GiB or smaller or beyond the formatter's geometry table.
RecorderGeometry recorderGeometry(uint64_t diskSectors);

// Byte offset on the disk of recording slot n (1-based).
uint64_t slotOffset(const RecorderGeometry& geometry, int slot);

// First cluster of slot n (1-based): 3 + 4096 * (n - 1).
uint32_t slotFirstCluster(int slot);

// Sectors 0..95 of the card: the PC volume template with the 32-bit total
// sector field set to the disk's sector count.
Bytes firstVolumeTemplate(uint64_t diskSectors);

// Boot sector of the recorder volume (signature and sectors-per-cluster set).
Bytes recorderBootSector(const RecorderGeometry& geometry);

// FS-info sector of the recorder volume.
Bytes fsInfoSector();

// Recording table entry of slot n (1-based): "PICT%04d" "AVI", attribute 0x20.
std::array<uint8_t, 32> tableEntry(int slot);

// The volume information sector.
Bytes volumeInfoSector(const RecorderGeometry& geometry);

// Time zone and device settings the recorder reads from the settings sector.
struct CardSettings {
    int timeZoneHours = 8;        // written by every format (byte 40 = 0x55, byte 41)
    std::string passwordDigest;   // 32 lowercase hex characters, empty = no password
    bool deviceSettings = false;  // write bytes 39, 42..48 below (mark 0x55 at 48)
    bool tvOutPal = false;
    bool resolution720p = true;
    bool frameRate30 = true;
    bool microphoneOff = false;
    std::array<uint8_t, 3> gsensorSensitivity{10, 10, 10};
};

Bytes settingsSector(const CardSettings& settings);

// The card password digest: MD5 of the password's 8-bit text as 32 lowercase
// hexadecimal characters (what the settings sector stores).
std::string passwordDigest(const std::string& password);

}  // namespace mkcard
