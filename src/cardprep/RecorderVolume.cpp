/*
 * Finds the recorder volume on a card and builds and clears its recording slots. A slot is a fixed
 * run of clusters with one directory entry; RecorderSlotCount says how many fit, and
 * SlotFirstCluster places them for both the file table and the FAT chains, which therefore agree.
 * WriteRecorderContents writes these structures into a volume already laid out by the formatter.
 * ClearSlotHeads works from the table on the card instead and follows the clusters found there.
 */
#include "cardprep/RecorderVolume.h"

#include "app/DebugPrint.h"
#include "storage/CardFields.h"
#include "cardprep/PcVolumeTemplate.h"
#include "cardprep/SectorIo.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Start sector in the first partition entry of an MBR: 446 + 8.
constexpr size_t kPartitionStartField = 454;
constexpr uint32_t kMaxTableSlots = kRecordingTableSlots;  // 256
constexpr uint8_t kStatusInUse = 'P';
constexpr uint8_t kStatusDeleted = 'D';
constexpr uint8_t kStatusErased = 0xE5;
constexpr uint8_t kStatusEnd = 0;
constexpr std::string_view kRecorderLabel = "KVFS";

}  // namespace

std::optional<uint64_t> LocateRecorderVolume(CStoReader& device) {
    Sector sector{};
    if (!ReadAt(device, VBR_START_ADDR, sector) || !HasBootSignature(sector)) return std::nullopt;
    uint64_t partitionStart = 0;
    // A signed sector that is no boot sector is taken as a partition table, whose start sector
    // counts from VBR_START_ADDR.
    if (BootSectorTypeText(sector, true) == kNoBootSector) {
        partitionStart = ReadLe32(sector, kPartitionStartField);
        if (!ReadAt(device, VBR_START_ADDR + partitionStart * kSectorSize, sector)) return std::nullopt;
    }
    if (ReadLe16(sector, 11) != kSectorSize) return std::nullopt;
    // FAT32 leaves the 16-bit FAT size zero and keeps the size in the 32-bit field at byte 36.
    const uint16_t fatSize16 = ReadLe16(sector, 22);
    const uint64_t fatSize = fatSize16 != 0 ? fatSize16 : ReadLe32(sector, 36);
    const uint64_t rootSectors = (ReadLe16(sector, 17) * 32ull + kSectorSize - 1) / kSectorSize;
    if (sector[16] * fatSize + rootSectors < 2ull * sector[13]) return std::nullopt;
    // The root sectors are left out, so the address is the one right behind the FATs. On a volume
    // from the formatter that is cluster 2, where the file table lies.
    const uint64_t dataSector = partitionStart + ReadLe16(sector, 14) + sector[16] * fatSize;
    return VBR_START_ADDR + dataSector * kSectorSize;
}

// nullopt means a failed read, false a card without the label. Sector 1 is examined in place of
// sector 0 when sector 0 is signed but has a zero 32-bit sector count.
std::optional<bool> HasRecorderLabel(CStoReader& device) {
    Sector boot{};
    if (!ReadAt(device, 0, boot)) return std::nullopt;
    if (HasBootSignature(boot) && ReadLe32(boot, kTotalSectorsField) == 0 && !ReadAt(device, kSectorSize, boot))
        return std::nullopt;
    return std::equal(kRecorderLabel.begin(), kRecorderLabel.end(), boot.begin() + kVolumeLabelField);
}

uint32_t RecorderSlotCount(const FatLayout& layout) {
    return std::min(layout.DataClusters() / kClustersPerSlot, kMaxTableSlots);
}

// Slots count from 1; slot 0 would wrap around.
uint32_t SlotFirstCluster(uint32_t slot) { return kFirstSlotCluster + kClustersPerSlot * (slot - 1); }

std::vector<uint8_t> BuildFileTable(uint32_t slots) {
    // 16 slots of 32 bytes need one sector, 17 need two. Zero slots are handled apart because the
    // unsigned subtraction would wrap; they still get one empty sector.
    const size_t sectors = slots == 0 ? 1 : (slots * kDirEntrySize - kDirEntrySize) / kSectorSize + 1;
    std::vector<uint8_t> table(sectors * kSectorSize, 0);
    for (uint32_t slot = 1; slot <= slots; ++slot) {
        std::span<uint8_t> entry(table.data() + (slot - 1) * kDirEntrySize, kDirEntrySize);
        char name[16];
        // The leading 'P' doubles as kStatusInUse, the status ClearSlotHeads looks for in byte 0,
        // so another prefix would make it reject the table.
        std::snprintf(name, sizeof name, "PICT%04u", slot);
        WriteText(entry, 0, std::string_view(name, 8));
        WriteText(entry, 8, "AVI");
        entry[11] = kAttributeArchive;
        const uint32_t cluster = SlotFirstCluster(slot);
        // A FAT directory entry splits the cluster number: high half at byte 20, low half at byte
        // 26.
        WriteLe16(entry, 20, static_cast<uint16_t>(cluster >> 16));
        WriteLe16(entry, 26, static_cast<uint16_t>(cluster));
        WriteLe32(entry, 28, kSlotBytes);
    }
    return table;
}

Sector BuildVolumeInfoSector(uint64_t volumeSectors) {
    Sector s{};
    WriteText(s, 0, "KV");
    WriteLe32(s, 2, static_cast<uint32_t>(volumeSectors));
    // AA 55, the reverse of the byte order that ends a boot sector.
    s[6] = 0xAA;
    s[7] = 0x55;
    return s;
}

std::vector<uint8_t> BuildFatChains(uint32_t slots) {
    // The first cluster behind the last slot equals the number of entries needed, counting from
    // entry 0. The size is then rounded up to whole sectors.
    const uint64_t entries = SlotFirstCluster(slots + 1);
    std::vector<uint8_t> fat((entries * 4 + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    std::copy(kFatStart.begin(), kFatStart.end(), fat.begin());
    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint32_t first = SlotFirstCluster(slot);
        const uint32_t last = first + kClustersPerSlot - 1;
        // Each entry names the following cluster, so a slot is one contiguous file; its last entry
        // holds the end mark.
        for (uint32_t cluster = first; cluster < last; ++cluster) WriteLe32(fat, cluster * 4ull, cluster + 1);
        WriteLe32(fat, last * 4ull, kFatEndMark);
    }
    return fat;
}

bool WriteRecorderContents(CStoReader& device, const FatLayout& layout, uint64_t volumeSectors, uint32_t slots) {
    const std::vector<uint8_t> fat = BuildFatChains(slots);
    // Checked before the first write, since a longer chain table would run over the data area
    // behind the FAT.
    if (fat.size() > static_cast<uint64_t>(layout.fatSectors) * kSectorSize) {
        DebugPrint("RecorderVolume - %u slots do not fit the FAT of %u sectors\n", slots, layout.fatSectors);
        return false;
    }
    const uint64_t d = layout.DataOffset();
    // The file table goes to cluster 2, the root directory. The first failed write stops the
    // sequence, and earlier ones stay on the card.
    return WriteAt(device, d, BuildFileTable(slots)) &&
           WriteAt(device, d + kVolumeInfoOffset, BuildVolumeInfoSector(volumeSectors)) &&
           WriteAt(device, layout.FatOffset(), fat);
}

// `tableAddress` must be the start of cluster 2, as LocateRecorderVolume returns it, because
// cluster addresses are derived from it. Just the first sector of each recording in use is zeroed;
// the table itself is not rewritten. `slots` serves the progress figure alone.
bool ClearSlotHeads(CStoReader& device, uint64_t tableAddress, uint32_t slots, const ProgressCallback& progress) {
    std::vector<uint8_t> table(kRecordingTableBytes);
    if (!ReadAt(device, tableAddress, table)) return false;
    const Sector zero{};
    for (uint32_t k = 0; k < kRecordingTableSlots; ++k) {
        const DirFileEntry entry = DirFileEntry::FromBytes(
            std::span<const uint8_t, kDirEntrySize>(table.data() + k * kDirEntrySize, kDirEntrySize));
        const uint8_t status = entry.bytes[0];
        if (status == kStatusDeleted || status == kStatusErased) continue;
        // A zero status ends the table, so later entries are not looked at.
        if (status == kStatusEnd) return true;
        if (status != kStatusInUse) {
            DebugPrint("RecorderVolume - table entry %u has the unknown status 0x%02x\n", k, status);
            return false;
        }
        // With 256 slots, entry 128 reports 5 + 46 = 51 percent. For k below `slots` the figure
        // stays between 5 and 97.
        if (progress && slots > 0) progress(static_cast<int>(5 + 93ull * k / slots));
        const uint32_t cluster = entry.FirstCluster();
        // Numbers below 2 name no data cluster, and the subtraction would wrap. Cluster 3 lies one
        // cluster size behind the table's start.
        if (cluster < 2 || !WriteAt(device, tableAddress + (cluster - 2ull) * kRecorderClusterSize, zero)) {
            DebugPrint("RecorderVolume - the first sector of %s (cluster %u) cannot be cleared\n", entry.Name().c_str(),
                       cluster);
            return false;
        }
    }
    return true;
}
