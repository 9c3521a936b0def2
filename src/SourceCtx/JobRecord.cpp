/*
 * Converts a job record to and from its fixed little-endian byte image and gives access to its
 * path and name as strings. Decode and Encode copy the fields byte by byte, so the image does not
 * depend on the machine's byte order or the struct's layout. The setters check the length first
 * and zero the whole array before filling it, so the getters find an end and no rest of a longer
 * text remains.
 */
#include "SourceCtx/JobRecord.h"

#include "app/TextEncoding.h"

#include <algorithm>

namespace {

int32_t ReadInt32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                                uint32_t{bytes[at + 3]} << 24);
}

void WriteInt32(std::span<uint8_t> bytes, size_t at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

JobRecord JobRecord::Decode(std::span<const uint8_t, kSize> bytes) {
    JobRecord record;
    record.firstSlot = ReadInt32(bytes, 0);
    record.listPosition = ReadInt32(bytes, 4);
    record.skip = ReadInt32(bytes, 8);
    record.count = ReadInt32(bytes, 12);
    for (size_t k = 0; k < kPathUnits; ++k) {
        const size_t at = kPathOffset + 2 * k;
        record.path[k] = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    // Copied as it stands, with no check for a closing zero; Name copes with a full array.
    std::copy_n(bytes.begin() + kNameOffset, kNameBytes, reinterpret_cast<uint8_t*>(record.name.data()));
    return record;
}

// count is written as stored, not taken from recordings, so whoever fills the record must keep the
// two in step.
std::array<uint8_t, JobRecord::kSize> JobRecord::Encode() const {
    std::array<uint8_t, kSize> bytes{};
    WriteInt32(bytes, 0, firstSlot);
    WriteInt32(bytes, 4, listPosition);
    WriteInt32(bytes, 8, skip);
    WriteInt32(bytes, 12, count);
    for (size_t k = 0; k < kPathUnits; ++k) {
        bytes[kPathOffset + 2 * k] = static_cast<uint8_t>(path[k] & 0xFF);
        bytes[kPathOffset + 2 * k + 1] = static_cast<uint8_t>(path[k] >> 8);
    }
    std::copy_n(reinterpret_cast<const uint8_t*>(name.data()), kNameBytes, bytes.begin() + kNameOffset);
    return bytes;
}

std::string JobRecord::Path() const {
    // The byte order mark in front marks the bytes as UTF-16LE for the decoder. Without a zero
    // unit, all 254 units are used.
    std::string utf16le = "\xFF\xFE";
    for (char16_t unit : path) {
        if (unit == 0) break;
        utf16le.push_back(static_cast<char>(unit & 0xFF));
        utf16le.push_back(static_cast<char>(unit >> 8));
    }
    return DecodeTextFile(utf16le);
}

bool JobRecord::SetPath(std::string_view utf8) {
    const std::optional<std::string> encoded = EncodeUtf16LEWithBom(utf8);
    if (!encoded) return false;
    // Leaves out the two-byte order mark: a path of 4 ASCII characters encodes to 10 bytes, giving
    // 4 units.
    const size_t units = (encoded->size() - 2) / 2;
    // Equality fails too, which keeps the last unit free for the closing zero.
    if (units >= kPathUnits) return false;
    path.fill(0);
    for (size_t k = 0; k < units; ++k) {
        const auto low = static_cast<uint8_t>((*encoded)[2 + 2 * k]);
        const auto high = static_cast<uint8_t>((*encoded)[3 + 2 * k]);
        path[k] = static_cast<char16_t>(low | high << 8);
    }
    return true;
}

std::string JobRecord::Name() const {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

bool JobRecord::SetName(std::string_view text) {
    if (text.size() >= kNameBytes) return false;
    name.fill('\0');
    std::copy(text.begin(), text.end(), name.begin());
    return true;
}
