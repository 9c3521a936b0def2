/*
 * Builds the first 96 sectors of the card's FAT16 volume in memory and works out how much file
 * data such a volume holds. The builder fills a zeroed buffer, so fields it does not set are zero.
 * PcVolumeCapacity reads the same boot record fields back and needs no other sector; neither
 * function touches a device.
 */
#include "cardprep/PcVolumeTemplate.h"

#include "storage/CardFields.h"
#include "storage/CardLayout.h"

#include <algorithm>

namespace {

constexpr uint16_t kReservedSectors = 4;
constexpr uint8_t kFatCount = 2;
constexpr uint16_t kFatSectors = 30;
constexpr uint16_t kRootEntries = 512;
constexpr uint8_t kSectorsPerCluster = 32;
constexpr uint8_t kMedia = 0xF8;
constexpr uint8_t kAttributeVolumeLabel = 0x08;

}  // namespace

std::vector<uint8_t> BuildPcVolumeTemplate() {
    std::vector<uint8_t> t(kPcVolumeTemplateBytes, 0);
    std::span<uint8_t> bytes(t);
    t[0] = 0xEB;
    t[1] = 0x3C;
    t[2] = 0x90;
    WriteText(bytes, 3, "K&V LABS");
    WriteLe16(bytes, 11, kSectorSize);
    t[13] = kSectorsPerCluster;
    WriteLe16(bytes, 14, kReservedSectors);
    t[16] = kFatCount;
    WriteLe16(bytes, 17, kRootEntries);
    t[21] = kMedia;
    WriteLe16(bytes, 22, kFatSectors);
    WriteLe16(bytes, 24, 63);
    WriteLe16(bytes, 26, 255);
    WriteLe32(bytes, 28, 0);
    // 245760 sectors do not fit the 16-bit count at byte 19, which stays zero and so refers
    // readers to this field.
    WriteLe32(bytes, kTotalSectorsField, kPcVolumeTemplateSectors);
    t[36] = 0x80;
    t[38] = 0x29;
    WriteText(bytes, kVolumeLabelField, "KVFSFATDISK");
    WriteText(bytes, 54, "FAT16   ");
    t[510] = 0x55;
    t[511] = 0xAA;

    for (uint32_t fat = 0; fat < kFatCount; ++fat) {
        const size_t at = (kReservedSectors + fat * kFatSectors) * kSectorSize;
        t[at] = kMedia;
        t[at + 1] = 0xFF;
        t[at + 2] = 0xFF;
        t[at + 3] = 0xFF;
    }
    // Sector 4 + 2 x 30 = 64. The 512 entries of 32 bytes fill 32 sectors, so the template ends at
    // sector 96, where cluster 2 begins.
    const size_t root = (kReservedSectors + kFatCount * kFatSectors) * kSectorSize;
    WriteText(bytes, root, "DR_DISK    ");
    t[root + 11] = kAttributeVolumeLabel;
    return t;
}

// For the template with a limit of 120 MiB, data starts at sector 96, (245760 - 96) / 32 gives
// 7677 clusters, the FAT addresses 7678, and the result is 7677 x 16384 = 125779968 bytes.
uint64_t PcVolumeCapacity(std::span<const uint8_t> boot, uint64_t limitBytes) {
    if (boot.size() < kSectorSize || ReadLe16(boot, 11) != kSectorSize) return 0;
    const uint32_t clusterSectors = boot[13];
    const uint32_t fatSectors = ReadLe16(boot, 22);
    // A FAT32 boot sector has 0 in the 16-bit FAT size. Zero here would also divide by zero or
    // wrap the subtraction for `addressable`.
    if (clusterSectors == 0 || fatSectors == 0) return 0;
    const uint64_t rootSectors = (ReadLe16(boot, 17) * 32ull + kSectorSize - 1) / kSectorSize;
    const uint64_t dataSector = ReadLe16(boot, 14) + static_cast<uint64_t>(boot[16]) * fatSectors + rootSectors;
    const uint64_t totalSectors = ReadLe16(boot, 19) != 0 ? ReadLe16(boot, 19) : ReadLe32(boot, kTotalSectorsField);
    // The total-sectors field may count the whole card, so the caller's limit bounds the volume as
    // well.
    const uint64_t endSector = std::min(totalSectors, limitBytes / kSectorSize);
    if (endSector <= dataSector) return 0;
    uint64_t clusters = (endSector - dataSector) / clusterSectors;
    // FAT16 entries are two bytes; entries 0 and 1 name no cluster.
    const uint64_t addressable = static_cast<uint64_t>(fatSectors) * kSectorSize / 2 - 2;
    clusters = std::min(clusters, addressable);
    return clusters * clusterSectors * kSectorSize;
}
