// PcVolumeTemplate: the PC volume that a recorder card carries in its first
// 120 MiB, built field by field (49152 bytes = sectors 0 to 95).
//
//   sector 0       FAT16 boot record: jump EB 3C 90, OEM name "K&V LABS",
//                  512 bytes per sector, 32 sectors per cluster, 4 reserved
//                  sectors, 2 FATs of 30 sectors, 512 root entries, media
//                  0xF8, 63 sectors per track, 255 heads, no hidden sectors,
//                  total sectors 245760 (32-bit field at byte 32), drive
//                  number 0x80, boot signature 0x29, volume label
//                  "KVFSFATDISK", type "FAT16   ", signature 0xAA55
//   sectors 4, 34  the two FATs, starting F8 FF FF FF (media, end mark)
//   sector 64      root directory with the volume-label entry "DR_DISK"
//
// The format writes the template at sector 0 of the card without the "KVFS"
// of its label and finally puts the label and the card's sector count into
// the 32-bit total-sectors field (see CDiskSystem.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

constexpr size_t kPcVolumeTemplateBytes = 49152;
constexpr uint32_t kPcVolumeTemplateSectors = 245760;  // 120 MiB
constexpr size_t kTotalSectorsField = 32;              // 32-bit total sectors of a boot sector
constexpr size_t kVolumeLabelField = 43;               // FAT16 volume label ("KVFS..." on a recorder card)

std::vector<uint8_t> BuildPcVolumeTemplate();

// Bytes of file data a fresh FAT16 volume with this boot sector holds:
// its data clusters that the FAT can address and that end within the
// volume's total sectors and before `limitBytes` (from the volume's start).
// 0 for a boot sector that is not a FAT16 boot record with 512-byte
// sectors.
uint64_t PcVolumeCapacity(std::span<const uint8_t> bootSector, uint64_t limitBytes);
