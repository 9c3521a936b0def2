// Little-endian field helpers for the records the recorder lays down on a
// card. Every on-card record is built byte by byte with these, never by
// casting a packed struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mkcard {

using Bytes = std::vector<uint8_t>;

inline void put16(std::span<uint8_t> out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void put32(std::span<uint8_t> out, size_t at, uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

// Copies the characters of text (no terminator) to out at the given offset.
inline void putText(std::span<uint8_t> out, size_t at, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

inline uint32_t get16(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8;
}

inline uint32_t get32(std::span<const uint8_t> in, size_t at) { return get16(in, at) | get16(in, at + 2) << 16; }

// Appends a four-character tag and a 32-bit value (a RIFF chunk header).
inline void appendChunkHeader(Bytes& out, std::string_view tag, uint32_t size) {
    const size_t at = out.size();
    out.resize(at + 8);
    putText(out, at, tag.substr(0, 4));
    put32(out, at + 4, size);
}

constexpr uint64_t roundUp(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace mkcard
