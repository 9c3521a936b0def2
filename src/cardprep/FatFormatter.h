// FatFormatter: the FAT32-style formatter. It writes the recorder volume of
// a recorder card (64 sectors per cluster, one FAT, type "KVFS    ") and the
// whole card of a plain PC card (8 sectors per cluster, two FATs,
// "FAT32   ").
//
// Geometry: heads and sectors per track come from a table by the number of
// sectors of the formatted area; cylinders = sectors / heads / sectors per
// track (kept in 16 bits); total sectors = cylinders x heads x sectors per
// track. Areas beyond 134217728 sectors have no row and are not formatted.
//
//   FAT size F   = (total / sectors per cluster x 32) / 4096 + 1 sectors
//   reserved R   = 7 + c - (l mod c), plus c more when l < 2c,
//                  with l = 7 + FATs x F and c = sectors per cluster,
//                  so that the data area starts on a cluster boundary
//   boot sector  at 0 and 6, FS-info sector at 1 and 7; label "NO NAME"
//                followed by four zero bytes on the recorder volume and by
//                four blanks on a PC card; FS-info free count unknown
//                (0xFFFFFFFF) on the recorder volume and counted on a PC
//                card, so that FAT tools take the PC card without repair
//   FATs         after R; each starts F8 FF FF 0F, FF FF FF 0F, FF FF FF 0F
//   cluster 2    the root directory, zero
//
// Write order: the reserved sectors with the boot sector's signature and
// sectors-per-cluster byte cleared (its copy at sector 6 is whole), the FATs
// in writes of at most 32 KiB, the root cluster, and last the boot sector
// with its signature and sectors-per-cluster byte restored. Until that last
// write no reader recognises the volume.
#pragma once

#include "storage/CStoReader.h"
#include "storage/CardLayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Receives the progress of a long card operation in percent (0 to 100).
using ProgressCallback = std::function<void(int percent)>;

enum class FatVolumeKind { kPcCard, kRecorder };

// The first 12 bytes of every FAT: clusters 0, 1 and the root cluster 2 in use.
constexpr std::array<uint8_t, 12> kFatStart{0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};

struct FatLayout {
    FatVolumeKind kind = FatVolumeKind::kPcCard;
    uint64_t firstSector = 0;  // of the volume on the card
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t cylinders = 0;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t fatCount = 0;
    uint32_t fatSectors = 0;       // F
    uint32_t reservedSectors = 0;  // R

    // First sector of the data area (cluster 2), from the volume's start.
    uint64_t DataSector() const { return reservedSectors + static_cast<uint64_t>(fatCount) * fatSectors; }
    // Byte offset of cluster 2 on the card.
    uint64_t DataOffset() const { return (firstSector + DataSector()) * kSectorSize; }
    // Byte offset of the first FAT on the card.
    uint64_t FatOffset() const { return (firstSector + reservedSectors) * kSectorSize; }
    uint32_t DataClusters() const;
};

// The layout of a volume of `sectorCount` sectors at `firstSector`; nullopt
// when the geometry table has no row for the size or when the volume would
// not hold its own reserved sectors, FATs and root cluster.
std::optional<FatLayout> PlanFatVolume(uint64_t firstSector, uint64_t sectorCount, FatVolumeKind kind);

// The complete boot sector (signature 0xAA55, sectors per cluster set).
Sector BuildBootSector(const FatLayout& layout);
Sector BuildFsInfoSector(const FatLayout& layout);

// Formats the volume on `device` (open for writing). Progress: the PC kind
// reports after every FAT write and 100 at the end; the recorder kind
// reports nothing. Returns the layout written, or nullopt when the volume
// cannot be planned or a transfer fails.
std::optional<FatLayout> FormatFatVolume(CStoReader& device, uint64_t firstSector, uint64_t sectorCount,
                                         FatVolumeKind kind, const ProgressCallback& progress);
