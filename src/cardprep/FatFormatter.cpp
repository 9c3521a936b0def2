/*
 * Lays out and writes an empty FAT32 volume, either for the recorder or for a PC card.
 * PlanFatVolume turns a sector count into a layout, from which the two Build functions make sector
 * images without touching the device. FormatFatVolume writes the reserved sectors, the FATs and
 * the root directory's cluster, and completes the boot sector last. A format cut short before that
 * leaves the first sector without its signature and cluster size. A failed read or write ends the
 * format with nullopt and leaves what was already written.
 */
#include "cardprep/FatFormatter.h"

#include "app/DebugPrint.h"
#include "storage/CardFields.h"
#include "cardprep/SectorIo.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

struct GeometryRow {
    uint64_t maxSectors;
    uint32_t heads;
    uint32_t sectorsPerTrack;
};

// The first row whose maxSectors is not below the sector count is used, so the rows must stay in
// ascending order: 2000000 sectors get 33 heads and 63 sectors per track. Anything above the last
// row, 64 GiB, is refused.
constexpr std::array<GeometryRow, 10> kGeometryTable{{
    {4096, 2, 16},
    {32768, 4, 16},
    {65536, 8, 16},
    {131072, 8, 32},
    {524288, 16, 32},
    {1048576, 16, 63},
    {2097152, 33, 63},
    {4194304, 66, 63},
    {8388608, 132, 63},
    {134217728, 128, 32},
}};

constexpr uint32_t kFatWriteSectors = 64;  // 32 KiB per FAT write
constexpr uint32_t kFsInfoSector = 1;
constexpr uint32_t kBackupBootSector = 6;
constexpr uint32_t kRootCluster = 2;
constexpr uint32_t kVolumeSerial = 0x12345678;
constexpr size_t kSectorsPerClusterField = 13;

void Report(const ProgressCallback& progress, int percent) {
    if (progress) progress(percent);
}

}  // namespace

uint32_t FatLayout::DataClusters() const {
    // Guards the division by zero and the unsigned subtraction, which would wrap for a volume
    // smaller than its own reserved sectors and FATs.
    if (sectorsPerCluster == 0 || totalSectors < DataSector()) return 0;
    return static_cast<uint32_t>((totalSectors - DataSector()) / sectorsPerCluster);
}

std::optional<FatLayout> PlanFatVolume(uint64_t firstSector, uint64_t sectorCount, FatVolumeKind kind) {
    auto row = std::find_if(kGeometryTable.begin(), kGeometryTable.end(),
                            [&](const GeometryRow& candidate) { return sectorCount <= candidate.maxSectors; });
    if (row == kGeometryTable.end()) return std::nullopt;

    FatLayout layout;
    layout.kind = kind;
    layout.firstSector = firstSector;
    layout.heads = row->heads;
    layout.sectorsPerTrack = row->sectorsPerTrack;
    // Only whole cylinders are used: 2000000 sectors give 962 cylinders and a total of 1999998,
    // leaving two sectors unused. The mask drops nothing, as the table allows at most 134217728 /
    // 128 / 32 = 32768 cylinders.
    layout.cylinders = static_cast<uint32_t>(sectorCount / row->heads / row->sectorsPerTrack) & 0xFFFF;
    layout.totalSectors = layout.cylinders * layout.heads * layout.sectorsPerTrack;
    layout.sectorsPerCluster = kind == FatVolumeKind::kRecorder ? 64 : 8;
    layout.fatCount = kind == FatVolumeKind::kRecorder ? 1 : 2;
    const uint32_t c = layout.sectorsPerCluster;
    // Each cluster takes 32 bits of FAT and a sector holds 4096 bits; the added sector covers the
    // remainder. For 1999998 sectors and 64 per cluster, 31249 clusters need 244 + 1 = 245
    // sectors.
    layout.fatSectors = (layout.totalSectors / c * 32) / 4096 + 1;
    const uint32_t l = 7 + layout.fatCount * layout.fatSectors;
    // Pads the reserved area so that the data starts on a multiple of the cluster size, counted
    // from the volume's start. With one FAT of 245 sectors l is 252, so 7 + 64 - 60 = 11 sectors
    // are reserved and the data starts at 256. The result is never below 8, which leaves room for
    // the sector copies up to sector 7.
    layout.reservedSectors = 7 + c - l % c;
    // A small volume gets one more cluster of padding: l = 8 and c = 64 give 63, then 127 reserved
    // sectors, and the data starts at 128 instead of 64.
    if (l < 2 * c) layout.reservedSectors += c;
    // At least one data cluster must fit, because the root directory occupies it.
    if (layout.DataSector() + c > layout.totalSectors) return std::nullopt;
    return layout;
}

Sector BuildBootSector(const FatLayout& layout) {
    // Fields not set below stay zero. FAT32 requires this of the 16-bit root entry count, total
    // sectors and FAT size at 17, 19 and 22, whose 32-bit counterparts are filled in instead.
    Sector s{};
    s[0] = 0xE9;
    WriteLe16(s, 11, kSectorSize);
    s[kSectorsPerClusterField] = static_cast<uint8_t>(layout.sectorsPerCluster);
    WriteLe16(s, 14, static_cast<uint16_t>(layout.reservedSectors));
    s[16] = static_cast<uint8_t>(layout.fatCount);
    s[21] = 0xF8;
    WriteLe16(s, 24, static_cast<uint16_t>(layout.sectorsPerTrack));
    WriteLe16(s, 26, static_cast<uint16_t>(layout.heads));
    WriteLe32(s, 32, layout.totalSectors);
    WriteLe32(s, 36, layout.fatSectors);
    WriteLe32(s, 44, kRootCluster);
    WriteLe16(s, 48, kFsInfoSector);
    WriteLe16(s, 50, kBackupBootSector);
    s[66] = 0x29;
    WriteLe32(s, 67, kVolumeSerial);
    // The recorder's volume keeps zero bytes behind the label; a PC card
    // gets the blanks that FAT readers expect in "no label".
    WriteText(s, 71, layout.kind == FatVolumeKind::kRecorder ? std::string_view("NO NAME") : "NO NAME    ");
    WriteText(s, 82, layout.kind == FatVolumeKind::kRecorder ? "KVFS    " : "FAT32   ");
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Sector BuildFsInfoSector(const FatLayout& layout) {
    // Expects a layout from PlanFatVolume: its guarantee of one data cluster keeps the free count
    // below from wrapping under zero.
    Sector s{};
    WriteText(s, 0, "RRaA");
    WriteText(s, 484, "rrAa");
    // Free clusters: unknown on the recorder volume; counted on a PC card
    // (all data clusters but the root directory's).
    WriteLe32(s, 488, layout.kind == FatVolumeKind::kRecorder ? 0xFFFFFFFF : layout.DataClusters() - 1);
    WriteLe32(s, 492, kRootCluster);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

std::optional<FatLayout> FormatFatVolume(CStoReader& device, uint64_t firstSector, uint64_t sectorCount,
                                         FatVolumeKind kind, const ProgressCallback& progress) {
    std::optional<FatLayout> planned = PlanFatVolume(firstSector, sectorCount, kind);
    if (!planned) {
        DebugPrint("FatFormatter - no FAT32 geometry for %llu sectors\n", static_cast<unsigned long long>(sectorCount));
        return std::nullopt;
    }
    const FatLayout& layout = *planned;
    const bool pcKind = kind == FatVolumeKind::kPcCard;
    const uint64_t volumeStart = firstSector * kSectorSize;
    const uint32_t c = layout.sectorsPerCluster;
    // Includes the root cluster, which is written after the FATs, so progress stays below 100
    // until the boot sector is complete.
    const uint64_t sectorsToWrite = layout.DataSector() + c;
    uint64_t sectorsWritten = 0;

    // Reserved sectors: boot and FS-info sectors with their copies at 6 and
    // 7; the boot sector itself without signature and cluster size.
    std::vector<uint8_t> reserved(static_cast<size_t>(layout.reservedSectors) * kSectorSize, 0);
    const Sector boot = BuildBootSector(layout);
    const Sector info = BuildFsInfoSector(layout);
    for (uint32_t copy : {0u, kBackupBootSector}) {
        std::copy(boot.begin(), boot.end(), reserved.begin() + copy * kSectorSize);
        std::copy(info.begin(), info.end(), reserved.begin() + (copy + kFsInfoSector) * kSectorSize);
    }
    // Only sector 0 is blanked; the backup at sector 6 keeps its signature and cluster size from
    // the start.
    reserved[510] = 0;
    reserved[511] = 0;
    reserved[kSectorsPerClusterField] = 0;
    if (!WriteAt(device, volumeStart, reserved)) return std::nullopt;
    sectorsWritten += layout.reservedSectors;

    std::vector<uint8_t> piece(static_cast<size_t>(kFatWriteSectors) * kSectorSize, 0);
    for (uint32_t fat = 0; fat < layout.fatCount; ++fat) {
        uint64_t offset = layout.FatOffset() + static_cast<uint64_t>(fat) * layout.fatSectors * kSectorSize;
        uint32_t left = layout.fatSectors;
        // Every FAT begins with the same first entries, so they are put back for each copy and
        // cleared again after its first piece. The later pieces are all zeros, which marks their
        // clusters free. A FAT of 245 sectors goes out as 64, 64, 64 and 53.
        std::copy(kFatStart.begin(), kFatStart.end(), piece.begin());
        while (left > 0) {
            const uint32_t sectors = std::min(left, kFatWriteSectors);
            if (!WriteAt(device, offset, std::span<const uint8_t>(piece.data(), sectors * kSectorSize))) {
                return std::nullopt;
            }
            std::fill(piece.begin(), piece.begin() + kFatStart.size(), 0);
            offset += sectors * kSectorSize;
            left -= sectors;
            sectorsWritten += sectors;
            // Only the PC card kind reports progress; for a recorder volume the callback is not
            // called.
            if (pcKind) Report(progress, static_cast<int>(100 * sectorsWritten / sectorsToWrite));
        }
    }

    // Zeros make an empty directory; stale bytes here would show up as files. The data clusters
    // behind it are not written, so their old contents remain on the card.
    const std::vector<uint8_t> rootCluster(static_cast<size_t>(c) * kSectorSize, 0);
    if (!WriteAt(device, layout.DataOffset(), rootCluster)) return std::nullopt;

    // Takes the sector back from the device and restores just the three bytes blanked earlier.
    // This must remain the last write, since it is what makes the volume recognisable.
    Sector written{};
    if (!ReadAt(device, volumeStart, written)) return std::nullopt;
    written[510] = 0x55;
    written[511] = 0xAA;
    written[kSectorsPerClusterField] = static_cast<uint8_t>(c);
    if (!WriteAt(device, volumeStart, written)) return std::nullopt;
    if (pcKind) Report(progress, 100);
    return layout;
}
