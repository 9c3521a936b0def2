// Little-endian fields and four-character tags of the recording files.
//
// Every record that lands in a file or on a card is read and written through
// these helpers at explicit byte offsets; nothing is cast from packed structs.
// The Load/Store functions take the offset separately so that callers can
// bounds-check a whole record once (the span must hold offset + width bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace avi {

using Bytes = std::vector<uint8_t>;

inline uint16_t LoadLE16(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

inline uint32_t LoadLE32(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

inline void StoreLE16(std::span<uint8_t> out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(std::span<uint8_t> out, size_t at, uint32_t value) {
    StoreLE16(out, at, value & 0xFFFF);
    StoreLE16(out, at + 2, value >> 16);
}

// A four-character tag as the 32-bit value its ASCII bytes form when read
// little-endian ("00db" -> '0' | '0' << 8 | 'd' << 16 | 'b' << 24).
constexpr uint32_t FourCC(const char (&tag)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24);
}

// The tag's four characters (for traces and messages).
inline std::string FourCCText(uint32_t tag) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    return text;
}

// Appends little-endian values to a growing byte image.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}

    void U8(uint32_t value) { out_.push_back(static_cast<uint8_t>(value)); }
    void U16(uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Tag(uint32_t fourcc) { U32(fourcc); }
    void Zeros(size_t count) { out_.insert(out_.end(), count, 0); }
    void Append(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

private:
    Bytes& out_;
};

}  // namespace avi
