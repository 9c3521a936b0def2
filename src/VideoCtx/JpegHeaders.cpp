/*
 * Builds the two fixed-size headers in memory and finds where a picture's own data continues
 * behind them. Both Make functions append fields through a HeaderWriter, which only moves forward,
 * so the order of the calls is the layout of the bytes. The Exif offsets are constants worked out
 * by hand and must agree with that order. The Huffman segment is built once and copied into each
 * header. JpegBodyOffset works on the other side, walking the leading segments of an encoded
 * picture that the new header replaces.
 */
#include "VideoCtx/JpegHeaders.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>

namespace {

// One Huffman table of ITU-T T.81 Annex K: class and id, the number of codes
// of each length 1 to 16 and the symbols in code order.
template <size_t N>
struct HuffmanTable {
    // The high four bits are the class (0 DC, 1 AC) and the low four the table id, so 0x11 is AC
    // table 1.
    uint8_t classAndId;
    std::array<uint8_t, 16> counts;
    std::array<uint8_t, N> symbols;
};

constexpr HuffmanTable<12> kLuminanceDc{
    0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

constexpr HuffmanTable<12> kChrominanceDc{
    0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

constexpr HuffmanTable<162> kLuminanceAc{
    0x10,
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

constexpr HuffmanTable<162> kChrominanceAc{
    0x11,
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Adds up the codes of all lengths: for kLuminanceDc 1 + 5 + 6 x 1 = 12, the size of its symbol
// list.
template <size_t N>
constexpr bool CountsMatchSymbols(const HuffmanTable<N>& table) {
    size_t total = 0;
    for (uint8_t count : table.counts) total += count;
    return total == N;
}
// A decoder reads as many symbols as the counts add up to, so a wrong count would make it misread
// everything behind that table.
static_assert(CountsMatchSymbols(kLuminanceDc) && CountsMatchSymbols(kChrominanceDc) &&
              CountsMatchSymbols(kLuminanceAc) && CountsMatchSymbols(kChrominanceAc));

// Writes fields at a running position of a fixed-size header.
template <size_t Size>
class HeaderWriter {
public:
    explicit HeaderWriter(std::array<uint8_t, Size>& bytes) : m_bytes(bytes) {}

    // at() throws when a write would pass the end of the header. Writing too little raises no
    // error: the bytes left over stay zero.
    void Byte(uint8_t value) { m_bytes.at(m_at++) = value; }
    void Text(std::string_view text) {
        for (char c : text) Byte(static_cast<uint8_t>(c));
    }
    template <size_t N>
    void Bytes(std::span<const uint8_t, N> bytes) {
        for (uint8_t b : bytes) Byte(b);
    }
    void BigEndian16(uint16_t value) {
        Byte(static_cast<uint8_t>(value >> 8));
        Byte(static_cast<uint8_t>(value));
    }
    void LittleEndian16(uint16_t value) {
        Byte(static_cast<uint8_t>(value));
        Byte(static_cast<uint8_t>(value >> 8));
    }
    void LittleEndian32(uint32_t value) {
        LittleEndian16(static_cast<uint16_t>(value));
        LittleEndian16(static_cast<uint16_t>(value >> 16));
    }

private:
    std::array<uint8_t, Size>& m_bytes;
    size_t m_at = 0;
};

// Writes 1 + 16 + N bytes, the form a table has inside a DHT segment: 29 for a DC table and 179
// for an AC table.
template <size_t Size, size_t N>
void WriteTable(HeaderWriter<Size>& out, const HuffmanTable<N>& table) {
    out.Byte(table.classAndId);
    out.Bytes(std::span<const uint8_t, 16>(table.counts));
    out.Bytes(std::span<const uint8_t, N>(table.symbols));
}

std::array<uint8_t, kJpegHuffmanSegmentSize> BuildHuffmanSegment() {
    std::array<uint8_t, kJpegHuffmanSegmentSize> segment{};
    HeaderWriter out(segment);
    out.BigEndian16(0xFFC4);
    // A JPEG segment length counts its own two bytes but not the marker. The whole is 2 + 2 + 2 x
    // 29 + 2 x 179 = 420 bytes, so 418 is written.
    out.BigEndian16(static_cast<uint16_t>(kJpegHuffmanSegmentSize - 2));
    WriteTable(out, kLuminanceDc);
    WriteTable(out, kChrominanceDc);
    WriteTable(out, kLuminanceAc);
    WriteTable(out, kChrominanceAc);
    return segment;
}

// JFIF APP0 segment: marker, length 16, "JFIF\0", version, units, densities,
// no thumbnail.
template <size_t Size>
void WriteJfif(HeaderWriter<Size>& out, uint8_t minorVersion, uint8_t units, uint16_t density) {
    out.BigEndian16(0xFFE0);
    // The length is made up of 2 for itself, 5 for the name, 2 for the version, 1 for the units, 4
    // for the densities and 2 for the thumbnail size.
    out.BigEndian16(16);
    // The explicit length keeps the zero byte, at which a string_view made from the bare literal
    // would stop.
    out.Text(std::string_view("JFIF\0", 5));
    out.Byte(1);
    out.Byte(minorVersion);
    out.Byte(units);
    out.BigEndian16(density);
    out.BigEndian16(density);
    out.Byte(0);
    out.Byte(0);
}

// Exif field types.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

// TIFF offsets of the Exif block (from its "II").
constexpr uint32_t kGpsIfdOffset = 38;
// An IFD takes 2 bytes for its entry count, 12 for each entry and 4 for the next-IFD offset. The
// GPS IFD at 38 has seven entries, so its data starts at 38 + 2 + 84 + 4 = 128. Each coordinate
// then takes 24 bytes and the speed 8, which puts the Exif IFD at 184. Adding an entry or a value
// moves every offset behind it.
constexpr uint32_t kLatitudeOffset = 128;
constexpr uint32_t kLongitudeOffset = 152;
constexpr uint32_t kSpeedOffset = 176;
constexpr uint32_t kExifIfdOffset = 184;
constexpr uint32_t kDateTimeOffset = 202;
constexpr uint32_t kTiffSize = 222;
constexpr uint32_t kDateTimeCount = 20;  // 19 characters and a zero byte

// Writes one 12-byte entry. The last four bytes hold the value itself when it fits, otherwise its
// offset in the TIFF block.
template <size_t Size>
void WriteIfdEntry(HeaderWriter<Size>& out, uint16_t tag, uint16_t type, uint32_t count, std::array<uint8_t, 4> value) {
    out.LittleEndian16(tag);
    out.LittleEndian16(type);
    out.LittleEndian32(count);
    out.Bytes(std::span<const uint8_t, 4>(value));
}

std::array<uint8_t, 4> LongValue(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// One letter and its closing zero byte count as two ASCII characters, which fit in the entry
// itself, so no offset is needed.
std::array<uint8_t, 4> Letter(char c) { return {static_cast<uint8_t>(c), 0, 0, 0}; }

template <size_t Size>
void WriteRational(HeaderWriter<Size>& out, GpsRational r) {
    out.LittleEndian32(r.numerator);
    out.LittleEndian32(r.denominator);
}

// floor(value) as an unsigned 32-bit number, saturating at both ends.
uint32_t Truncated(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace

// For example, 10.28125 degrees is 3701250 hundredths: 10 whole degrees leave 101250, which is 16
// minutes and 5250 hundredths, or 52.50 seconds.
std::array<GpsRational, 3> GpsDegreesMinutesSeconds(double value) {
    // Counted in hundredths of a second of arc, so that the three parts
    // come from one truncation and always add up.
    constexpr double kPerDegree = 360000;
    const double v = std::fabs(value);
    // NaN and huge values leave here, before the conversion to an integer, which would be
    // undefined for them. Below the limit the product stays under 2^51 and fits 64 bits easily.
    if (!(v < std::numeric_limits<uint32_t>::max())) {
        const uint32_t degrees = Truncated(v);
        return {{{degrees, 1}, {0, 1}, {0, 100}}};
    }
    const uint64_t total = static_cast<uint64_t>(std::floor(v * kPerDegree));
    const uint64_t degrees = total / 360000;
    const uint64_t minutes = total % 360000 / 6000;
    // 360000 is a multiple of 6000, so the whole degrees drop out of this remainder without being
    // subtracted first.
    const uint64_t hundredths = total % 6000;
    return {{{static_cast<uint32_t>(degrees), 1},
             {static_cast<uint32_t>(minutes), 1},
             {static_cast<uint32_t>(hundredths), 100}}};
}

std::array<char, 19> ExifDateTime(int64_t secondsSinceEpoch) {
    std::array<char, 19> text;
    const std::string_view unknown = "0000:00:00 00:00:00";
    std::copy(unknown.begin(), unknown.end(), text.begin());
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    char formatted[32];
    // The result replaces the zero date only when it is exactly 19 characters long; a five-digit
    // year, for instance, gives 20 and is refused.
    if (localtime_r(&time, &local) != nullptr &&
        std::strftime(formatted, sizeof formatted, "%Y:%m:%d %H:%M:%S", &local) == text.size())
        std::copy_n(formatted, text.size(), text.begin());
    return text;
}

// 12.37 km/h becomes 123/10. Truncated also turns NaN into 0 and caps very large speeds.
GpsRational GpsSpeedRational(double kmh) { return {Truncated(std::floor(kmh * 10)), 10}; }

std::span<const uint8_t, kJpegHuffmanSegmentSize> JpegHuffmanSegment() {
    // A function-local static is built on the first call, safely even with several threads, and
    // lives on, so the returned span stays valid.
    static const std::array<uint8_t, kJpegHuffmanSegmentSize> segment = BuildHuffmanSegment();
    return segment;
}

PlainJpegHeader MakePlainJpegHeader() {
    PlainJpegHeader header{};
    HeaderWriter out(header);
    out.BigEndian16(0xFFD8);
    WriteJfif(out, 1, 0, 1);
    out.Bytes(JpegHuffmanSegment());
    return header;
}

GpsJpegHeader MakeGpsJpegHeader(const GpsFix& fix) {
    GpsJpegHeader header{};
    HeaderWriter out(header);
    out.BigEndian16(0xFFD8);
    WriteJfif(out, 2, 2, 0);

    out.BigEndian16(0xFFE1);
    // 2 for the length field, 6 for "Exif" with its two zero bytes and 222 for the TIFF block make
    // 230.
    out.BigEndian16(static_cast<uint16_t>(2 + 6 + kTiffSize));
    out.Text(std::string_view("Exif\0\0", 6));
    // TIFF offsets count from this byte; "II" declares little-endian order, hence the LittleEndian
    // calls from here to the date.
    out.Text("II");
    out.LittleEndian16(42);
    out.LittleEndian32(8);

    // TIFF wants the entries of an IFD in ascending tag order, which both this IFD and the next
    // one keep.
    out.LittleEndian16(2);
    WriteIfdEntry(out, 0x8769, kTypeLong, 1, LongValue(kExifIfdOffset));
    WriteIfdEntry(out, 0x8825, kTypeLong, 1, LongValue(kGpsIfdOffset));
    // A next-IFD offset of zero ends the chain.
    out.LittleEndian32(0);

    // This number must match the entries written below it, and kLatitudeOffset depends on it.
    out.LittleEndian16(7);
    WriteIfdEntry(out, 0, kTypeByte, 4, {2, 2, 0, 0});
    WriteIfdEntry(out, 1, kTypeAscii, 2, Letter(fix.latitude > 0 ? 'N' : 'S'));
    WriteIfdEntry(out, 2, kTypeRational, 3, LongValue(kLatitudeOffset));
    WriteIfdEntry(out, 3, kTypeAscii, 2, Letter(fix.longitude > 0 ? 'E' : 'W'));
    WriteIfdEntry(out, 4, kTypeRational, 3, LongValue(kLongitudeOffset));
    WriteIfdEntry(out, 12, kTypeAscii, 2, Letter('K'));
    WriteIfdEntry(out, 13, kTypeRational, 1, LongValue(kSpeedOffset));
    out.LittleEndian32(0);

    // These values must follow in the order of their offsets, since the writer does not check
    // positions. The sign is dropped here because the reference letters carry it.
    for (GpsRational r : GpsDegreesMinutesSeconds(fix.latitude)) WriteRational(out, r);
    for (GpsRational r : GpsDegreesMinutesSeconds(fix.longitude)) WriteRational(out, r);
    WriteRational(out, GpsSpeedRational(fix.speed));

    out.LittleEndian16(1);
    WriteIfdEntry(out, 0x9003, kTypeAscii, kDateTimeCount, LongValue(kDateTimeOffset));
    out.LittleEndian32(0);
    const std::array<char, 19> dateTime = ExifDateTime(fix.time);
    out.Text(std::string_view(dateTime.data(), dateTime.size()));
    out.Byte(0);

    out.Bytes(JpegHuffmanSegment());
    return header;
}

std::optional<size_t> JpegBodyOffset(std::span<const uint8_t> jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    constexpr std::array<uint8_t, 5> kJfif = {'J', 'F', 'I', 'F', 0};
    size_t at = 2;
    // Four bytes are needed to read the marker and the length; with fewer left the walk stops at
    // the current position.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        const auto body = jpeg.subspan(at + 4);
        const bool jfif =
            marker == 0xE0 && body.size() >= kJfif.size() && std::equal(kJfif.begin(), kJfif.end(), body.begin());
        // The first other segment ends the walk and is kept, including an APP0 that is not JFIF.
        if (!jfif && marker != 0xFE) break;
        // A length below 2 could not even cover its own field.
        if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
        // The step is the marker plus the length: a 16-byte JFIF segment at 2 takes the walk to
        // 20.
        at += 2 + length;
    }
    if (at >= jpeg.size()) return std::nullopt;
    return at;
}
