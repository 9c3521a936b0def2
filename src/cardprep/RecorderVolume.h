// RecorderVolume: where the recorder volume of a card lies and what the
// format writes into it besides its file system.
//
// Locating (settings, time zone, password and format): the sector at byte
// VBR_START_ADDR must end with 0xAA55. When it is a boot sector ("FAT12" or
// "FAT16" at 54, "FAT32", "KVFS " or "KVFAT" at 82) it is the volume's boot
// sector; otherwise it is a partition table whose first entry (32-bit start
// sector at byte 454) points, relative to VBR_START_ADDR, at the boot
// sector. The boot sector must give 512 bytes per sector, and its FATs plus
// root-directory sectors must cover at least two clusters. The data area
// (cluster 2) starts at
//   D = VBR_START_ADDR + (partition start + reserved + FATs x FAT size) x 512
// with the 16-bit FAT size when it is not 0, else the 32-bit one.
//
// Contents written by the format, D being the start of cluster 2:
//   D            file table: one "PICT%04d" "AVI" entry per 128 MiB slot
//                (attribute 0x20, first cluster 3 + 4096 x (i - 1), size
//                0x8000000), written as ((N x 32 - 32) / 512 + 1) sectors
//   D + 0x2000   lock map, zero (the cleared root cluster)
//   D + 0x2200   volume information sector: "KV", volume sectors, AA 55
//   D + 0x2400   settings sector (SettingsSector.h)
//   FAT          each slot's 4096 clusters chained in order, its last one
//                marked 0x0FFFFFFF, after the FAT's 12-byte start
// N = data clusters / 4096, at most 256: the table region in front of the
// lock map holds 256 entries, and so many slots are all the card reader
// lists.
#pragma once

#include "storage/CStoReader.h"
#include "storage/CardLayout.h"
#include "cardprep/FatFormatter.h"

#include <cstdint>
#include <optional>
#include <vector>

constexpr uint64_t kRecorderVolumeSector = VBR_START_ADDR / kSectorSize;  // 0x40000
constexpr uint32_t kClustersPerSlot = 4096;
constexpr uint32_t kSlotBytes = 0x8000000;
constexpr uint32_t kFirstSlotCluster = 3;
constexpr uint32_t kFatEndMark = 0x0FFFFFFF;

// D of the card's recorder volume, or nullopt when it cannot be located.
std::optional<uint64_t> LocateRecorderVolume(CStoReader& device);

// Whether the card's PC volume carries the recorder's label: "KVFS" at byte
// 43 of its boot sector, which is sector 0, or sector 1 when sector 0 has a
// boot signature and a total-sectors field of 0. Nullopt when a sector
// cannot be read (the device's LastError tells why).
std::optional<bool> HasRecorderLabel(CStoReader& device);

// Slots of a recorder volume with this layout (at most 256).
uint32_t RecorderSlotCount(const FatLayout& layout);

// First cluster of slot `slot` (1-based).
uint32_t SlotFirstCluster(uint32_t slot);

std::vector<uint8_t> BuildFileTable(uint32_t slots);
Sector BuildVolumeInfoSector(uint64_t volumeSectors);
// The FAT from cluster 0 up to the end of the last slot's chain, in whole
// sectors.
std::vector<uint8_t> BuildFatChains(uint32_t slots);

// Writes the file table, the volume information sector and the FAT chains
// of `slots` slots into the volume that `layout` describes.
bool WriteRecorderContents(CStoReader& device, const FatLayout& layout, uint64_t volumeSectors, uint32_t slots);

// Reads the file table at `tableAddress` back and clears the first sector of
// every slot in use ('P'), so that no earlier recording survives; deleted
// entries ('D', 0xE5) are passed over and a zero status ends the table.
// Progress 5 + 93 x k / slots before the entry k (from 0). False for any
// other status, an entry whose slot lies outside the card, or a failed
// transfer.
bool ClearSlotHeads(CStoReader& device, uint64_t tableAddress, uint32_t slots, const ProgressCallback& progress);
