// CardFields: writing the little-endian numbers and fixed texts of records
// that the card preparation builds (boot sectors, table entries, firmware
// heads). Reading goes through CardLayout.h's ReadLe16/ReadLe32. A field
// that does not fit in the buffer is not written.
#pragma once

#include "storage/CardLayout.h"

#include <cstdint>
#include <span>
#include <string_view>

inline void WriteLe32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    if (offset + 4 > bytes.size()) return;
    WriteLe16(bytes, offset, static_cast<uint16_t>(value));
    WriteLe16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// The text's bytes at `offset`, without a terminating zero.
inline void WriteText(std::span<uint8_t> bytes, size_t offset, std::string_view text) {
    if (offset + text.size() > bytes.size()) return;
    for (size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<uint8_t>(text[i]);
}
