// The side blocks of a card recording (GPS, G-sensor, IQ) as the backup
// merges them: each block starts with its tag and the 32-bit data length S
// (the IQ block has 4 more header bytes), followed by S bytes of records
// whose first field is a 16-bit frame number.
//
//   kind      place in the slot  tag     header  record
//   GPS       0x7FF8000          "KVGI"  8       32 bytes
//   G-sensor  0x7FF0000          "KVGS"  8        8 bytes
//   IQ        0x7FE8000          "KVIQ"  12      24 bytes
#pragma once

#include <cstdint>
#include <span>

enum class SideBlockKind { kGps, kGSensor, kIQ };

struct SideBlockFormat {
    uint32_t tag;         // compared as a little-endian 32-bit value
    uint64_t slotOffset;  // from the recording's start
    uint32_t headerSize;
    uint32_t recordSize;
};

const SideBlockFormat& SideBlockFormatOf(SideBlockKind kind);

// The data length S of a block whose first sector is `firstSector`; 0 when
// the tag is not the kind's or fewer than 8 bytes are given.
uint32_t SideBlockLength(std::span<const uint8_t> firstSector, SideBlockKind kind);

// Bytes to read from the block's start for S data bytes: whole sectors that
// hold the header and the data.
uint64_t SideBlockReadBytes(uint32_t length, SideBlockKind kind);

// Adds `offset` (16-bit, wrapping) to the frame number of every whole record
// of `data`. For IQ records the walk stops at the first record after the
// first one whose frame number is 0 (the unused rest of the block).
void ShiftFrameNumbers(std::span<uint8_t> data, SideBlockKind kind, uint16_t offset);
