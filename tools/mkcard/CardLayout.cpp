/*
 * Computes the recorder volume's geometry from the card size and builds the sectors that a format
 * writes. The geometry comes first: the boot sector, the volume information sector and the slot
 * offsets are derived from it. The builders return buffers and leave the writing to the caller, so
 * they hold no state and can be called in any order.
 */
#include "mkcard/CardLayout.h"

#include "mkcard/ImageFile.h"

#include <openssl/evp.h>

#include <cstdio>

namespace mkcard {
namespace {

struct GeometryRow {
    uint64_t maxSectors;
    uint32_t heads;
    uint32_t sectorsPerTrack;
};

// Rows must stay in ascending order of maxSectors, because the first one large enough is taken.
constexpr GeometryRow kGeometryTable[] = {
    {4096, 2, 16},     {32768, 4, 16},    {65536, 8, 16},    {131072, 8, 32},    {524288, 16, 32},
    {1048576, 16, 63}, {2097152, 33, 63}, {4194304, 66, 63}, {8388608, 132, 63}, {134217728, 128, 32},
};

constexpr uint32_t kSectorsPerCluster = kClusterSize / kSectorSize;

}  // namespace

RecorderGeometry recorderGeometry(uint64_t diskSectors) {
    if (diskSectors * kSectorSize < kMinCardSize)
        throw MkcardError("card of " + std::to_string(diskSectors) +
                          " sectors is too small: the recorder needs more than 2 GiB");
    RecorderGeometry g;
    g.volumeSectors = diskSectors - kRecorderVolumeSector;
    const GeometryRow* row = nullptr;
    for (const auto& candidate : kGeometryTable) {
        if (g.volumeSectors <= candidate.maxSectors) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr)
        throw MkcardError("card of " + std::to_string(diskSectors) +
                          " sectors is beyond the recorder format's geometry table");
    g.heads = row->heads;
    g.sectorsPerTrack = row->sectorsPerTrack;
    // Division drops the sectors that do not fill a cylinder. The default card has 8257536 volume
    // sectors, which at 132 heads and 63 sectors give 992 cylinders and a total of 8249472.
    g.cylinders = static_cast<uint32_t>(g.volumeSectors / g.heads / g.sectorsPerTrack) & 0xFFFF;
    g.totalSectors = g.cylinders * g.heads * g.sectorsPerTrack;
    // A FAT entry takes 32 bits and a sector holds 4096, with one sector added for the remainder.
    // The default card's 128898 clusters give 1007 + 1 = 1008.
    g.fatSectors = (g.totalSectors / kSectorsPerCluster * 32) / 4096 + 1;
    const uint32_t used = 7 + g.fatSectors;  // one FAT
    // Pads the reserved area so that it and the FAT together fill whole clusters. With 1008 FAT
    // sectors, used is 1015, which is 55 past a multiple of 64, so 16 sectors are reserved and the
    // data starts at sector 1024.
    g.reservedSectors = 7 + kSectorsPerCluster - used % kSectorsPerCluster;
    if (used < 2 * kSectorsPerCluster) g.reservedSectors += kSectorsPerCluster;
    const uint64_t dataStart = g.reservedSectors + g.fatSectors;
    g.tableAddress = kRecorderVolumeOffset + dataStart * kSectorSize;
    const uint64_t dataClusters = (g.totalSectors - dataStart) / kSectorsPerCluster;
    g.slotCount = static_cast<uint32_t>(dataClusters / kClustersPerSlot);
    return g;
}

// Cluster 2 holds the table, so slot 1 starts at cluster 3 and slot 2 at 4099.
uint32_t slotFirstCluster(int slot) {
    return 3 + static_cast<uint32_t>(kClustersPerSlot) * static_cast<uint32_t>(slot - 1);
}

uint64_t slotOffset(const RecorderGeometry& geometry, int slot) {
    // The table address is where cluster 2 lies, hence the 2. kClusterSize makes the product
    // 64-bit, which slots beyond 4 GiB need. The slot is not checked here.
    return geometry.tableAddress + (slotFirstCluster(slot) - 2) * kClusterSize;
}

Bytes firstVolumeTemplate(uint64_t diskSectors) {
    Bytes t(96 * kSectorSize, 0);
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::copy(std::begin(jump), std::end(jump), t.begin());
    putText(t, 3, "K&V LABS");
    put16(t, 11, 512);
    t[13] = 32;         // sectors per cluster
    put16(t, 14, 4);    // reserved sectors
    t[16] = 2;          // FATs
    put16(t, 17, 512);  // root entries
    put16(t, 19, 0);    // 16-bit total: the 32-bit field is used
    t[21] = 0xF8;
    put16(t, 22, 30);  // sectors per FAT
    put16(t, 24, 63);
    put16(t, 26, 255);
    put32(t, 28, 0);
    put32(t, 32, static_cast<uint32_t>(diskSectors));  // 245760 in the template
    t[36] = 0x80;                                      // drive number
    t[38] = 0x29;
    put32(t, 39, 0x20080808);
    putText(t, 43, "KVFSFATDISK");
    putText(t, 54, "FAT16   ");
    t[510] = 0x55;
    t[511] = 0xAA;
    // Two FATs of 30 sectors follow the 4 reserved ones, so they start at sectors 4 and 34 and the
    // root directory at 64. Its 512 entries fill the remaining 32 of the 96 sectors.
    for (size_t fat : {4u, 34u}) {
        const size_t at = fat * kSectorSize;
        t[at] = 0xF8;
        t[at + 1] = 0xFF;
        t[at + 2] = 0xFF;
        t[at + 3] = 0xFF;
    }
    const size_t root = 64 * kSectorSize;
    putText(t, root, "DR_DISK    ");
    t[root + 11] = 0x08;  // volume label entry
    return t;
}

Bytes recorderBootSector(const RecorderGeometry& g) {
    Bytes s(kSectorSize, 0);
    s[0] = 0xE9;
    put16(s, 11, 512);
    s[13] = kSectorsPerCluster;
    put16(s, 14, g.reservedSectors);
    s[16] = 1;
    s[21] = 0xF8;
    put16(s, 24, g.sectorsPerTrack);
    put16(s, 26, g.heads);
    // The 16-bit counts at 19 and 22 stay zero, as FAT32 expects when the 32-bit fields are used.
    put32(s, 32, g.totalSectors);
    put32(s, 36, g.fatSectors);
    put32(s, 44, 2);  // root cluster
    put16(s, 48, 1);  // FS-info sector
    put16(s, 50, 6);  // backup boot sector
    s[66] = 0x29;
    put32(s, 67, 0x12345678);
    putText(s, 71, "NO NAME");
    putText(s, 82, "KVFS    ");
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Bytes fsInfoSector() {
    Bytes s(kSectorSize, 0);
    putText(s, 0, "RRaA");
    putText(s, 484, "rrAa");
    // In FAT32 this free-cluster count means "not known".
    put32(s, 488, 0xFFFFFFFF);
    put32(s, 492, 2);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

std::array<uint8_t, 32> tableEntry(int slot) {
    std::array<uint8_t, 32> e{};
    char name[16];
    std::snprintf(name, sizeof name, "PICT%04d", slot);
    putText(e, 0, std::string_view(name, 8));
    putText(e, 8, "AVI");
    e[11] = 0x20;
    const uint32_t cluster = slotFirstCluster(slot);
    // The cluster number is split into two halves. Slot 17 starts at cluster 65539, stored as 1
    // here and 3 at offset 26.
    put16(e, 20, cluster >> 16);
    put16(e, 26, cluster & 0xFFFF);
    // The size is that of the full slot, whatever length the recording in it has.
    put32(e, 28, static_cast<uint32_t>(kSlotSize));
    return e;
}

Bytes volumeInfoSector(const RecorderGeometry& g) {
    Bytes s(kSectorSize, 0);
    putText(s, 0, "KV");
    // This is the volume's size before rounding to whole cylinders, unlike the total in the boot
    // sector.
    put32(s, 2, static_cast<uint32_t>(g.volumeSectors));
    s[6] = 0xAA;
    s[7] = 0x55;
    return s;
}

Bytes settingsSector(const CardSettings& settings) {
    Bytes s(kSectorSize, 0);
    if (!settings.passwordDigest.empty()) {
        if (settings.passwordDigest.size() != 32)
            throw MkcardError("password digest must be 32 hexadecimal characters");
        putText(s, 0, settings.passwordDigest);
    }
    s[40] = 0x55;
    // Stored as a signed byte, so -5 becomes 0xFB.
    s[41] = static_cast<uint8_t>(static_cast<int8_t>(settings.timeZoneHours));
    // Without this flag the bytes below stay zero, the mark at 48 included.
    if (settings.deviceSettings) {
        s[39] = settings.tvOutPal ? 1 : 0;
        s[42] = settings.resolution720p ? 1 : 0;
        s[43] = settings.frameRate30 ? 1 : 0;
        s[44] = settings.microphoneOff ? 1 : 0;
        s[45] = settings.gsensorSensitivity[0];
        s[46] = settings.gsensorSensitivity[1];
        s[47] = settings.gsensorSensitivity[2];
        s[48] = 0x55;
    }
    return s;
}

std::string passwordDigest(const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw MkcardError("MD5 digest failed");
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits per byte keep leading zeros, so 16 bytes give the 32 characters
        // settingsSector() insists on.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

}  // namespace mkcard
