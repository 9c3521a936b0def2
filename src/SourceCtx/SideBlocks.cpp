/*
 * Describes the three kinds of side block in one table of formats, from which the functions take
 * the tag to check, the header size for the read length and the record size for renumbering.
 */
#include "SourceCtx/SideBlocks.h"

#include "storage/CardLayout.h"

namespace {

// Puts the first character in the lowest byte, as ReadLe32 does with the bytes on the card: "KVGI"
// becomes 0x4947564B.
constexpr uint32_t Tag(const char (&text)[5]) {
    return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
           uint32_t{static_cast<uint8_t>(text[2])} << 16 | uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

constexpr SideBlockFormat kGps{Tag("KVGI"), 0x7FF8000, 8, 32};
constexpr SideBlockFormat kGSensor{Tag("KVGS"), 0x7FF0000, 8, 8};
constexpr SideBlockFormat kIQ{Tag("KVIQ"), 0x7FE8000, 12, 24};

}  // namespace

const SideBlockFormat& SideBlockFormatOf(SideBlockKind kind) {
    switch (kind) {
    case SideBlockKind::kGps:
        return kGps;
    case SideBlockKind::kGSensor:
        return kGSensor;
    case SideBlockKind::kIQ:
        break;
    }
    return kIQ;
}

uint32_t SideBlockLength(std::span<const uint8_t> firstSector, SideBlockKind kind) {
    if (firstSector.size() < 8 || ReadLe32(firstSector, 0) != SideBlockFormatOf(kind).tag) return 0;
    return ReadLe32(firstSector, 4);
}

uint64_t SideBlockReadBytes(uint32_t length, SideBlockKind kind) {
    // Widened before adding, so a length near the 32-bit limit cannot wrap. With 512-byte sectors,
    // 1000 GPS bytes plus the header make 1008, rounded up to 1024.
    const uint64_t needed = uint64_t{length} + SideBlockFormatOf(kind).headerSize;
    return (needed + kSectorSize - 1) / kSectorSize * kSectorSize;
}

void ShiftFrameNumbers(std::span<uint8_t> data, SideBlockKind kind, uint16_t offset) {
    const SideBlockFormat& format = SideBlockFormatOf(kind);
    // A partial record at the end is left untouched: 70 GPS bytes hold two records.
    const size_t records = data.size() / format.recordSize;
    for (size_t k = 0; k < records; ++k) {
        const std::span<uint8_t> record = data.subspan(k * format.recordSize, format.recordSize);
        const uint16_t frame = ReadLe16(record, 0);
        // The first record is exempt because a recording may really start at frame 0.
        if (kind == SideBlockKind::kIQ && k > 0 && frame == 0) break;
        WriteLe16(record, 0, static_cast<uint16_t>(frame + offset));
    }
}
