/*
 * Translates the recorder's fixed little-endian records between raw bytes and structs. Decode
 * functions that take a span of any length test that length first, then read each field at a
 * literal offset; the matching Encode writes to the same offsets, so a layout change has to be
 * made in both. Bytes without a meaning here travel in their own fields, which lets a decoded
 * record encode back to the bytes it came from. The array and time helpers do no length check and
 * rely on their callers'.
 */
#include "container/KVRecords.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <cmath>

using avi::LoadLE16;
using avi::LoadLE32;
using avi::StoreLE16;
using avi::StoreLE32;

namespace {

constexpr uint8_t kVendorTag[4] = {'0', '0', '4', '0'};

// N comes from the destination array, so resizing a field in the struct also changes how many
// bytes move; at + N must lie within `in`.
template <size_t N>
void CopyOut(std::span<const uint8_t> in, size_t at, std::array<uint8_t, N>& out) {
    std::copy_n(in.begin() + at, N, out.begin());
}

template <size_t N>
void CopyIn(std::span<uint8_t> out, size_t at, const std::array<uint8_t, N>& in) {
    std::copy(in.begin(), in.end(), out.begin() + at);
}

// first<kSize>() turns a run-time span into the fixed-size one Decode takes; at least six bytes
// must remain from `at`.
RecordTime TimeAt(std::span<const uint8_t> in, size_t at) {
    return RecordTime::Decode(in.subspan(at).first<RecordTime::kSize>());
}

void PutTime(std::span<uint8_t> out, size_t at, const RecordTime& time) {
    time.Encode(out.subspan(at).first<RecordTime::kSize>());
}

// whole/100 + ((whole % 100) + fraction / 10^digits) / 60 degrees.
double DegreesAndMinutes(uint16_t whole, uint16_t fraction, uint8_t digits, bool negative) {
    // The last two digits of `whole` are minutes: 3723 with fraction 5000 and 4 digits gives 23.5
    // minutes, and 37 + 23.5 / 60 is about 37.3917 degrees. The digit count restores leading zeros
    // an integer loses: 500 with 4 digits is 0.05.
    const double minutes = (whole % 100) + fraction / std::pow(10.0, digits);
    const double degrees = (whole / 100) + minutes / 60.0;
    return negative ? -degrees : degrees;
}

}  // namespace

RecordTime RecordTime::Decode(std::span<const uint8_t, kSize> b) {
    return RecordTime{b[0], b[1], b[2], b[3], b[4], b[5]};
}

void RecordTime::Encode(std::span<uint8_t, kSize> out) const {
    out[0] = year;
    out[1] = month;
    out[2] = day;
    out[3] = hour;
    out[4] = minute;
    out[5] = second;
}

PictureFormat PictureFormatOf(uint32_t width, uint32_t height) {
    struct Size {
        uint32_t width, height;
        PictureFormat code;
    };
    static constexpr Size kSizes[] = {
        {1280, 720, kPicture1280x720},   {1280, 480, kPictureTwoChannel}, {640, 480, kPicture640x480},
        {640, 360, kPicture640x360},     {640, 390, kPicture640x360},     {720, 240, kPicture720x480},
        {720, 480, kPicture720x480},     {720, 288, kPicture720x576},     {720, 576, kPicture720x576},
        {1440, 240, kPictureTwoChannel},
    };
    // Both dimensions must match exactly, so 1280x721 ends up as kPictureOther.
    for (const Size& size : kSizes)
        if (size.width == width && size.height == height) return size.code;
    return kPictureOther;
}

std::optional<VendorHeader> VendorHeader::Decode(std::span<const uint8_t> b) {
    // The length test comes first because the tag comparison reads four bytes. A longer span is
    // accepted and its tail ignored.
    if (b.size() < kVendorHeaderSize || !std::equal(kVendorTag, kVendorTag + 4, b.begin())) return std::nullopt;
    VendorHeader h;
    h.status = b[4];
    CopyOut(b, 5, h.unused5);
    h.pictureFormat = b[15];
    h.slot = b[16];
    h.framesPerSecond = b[17];
    h.startTime = TimeAt(b, 18);
    h.sizeMiB = LoadLE16(b, 24);
    h.protection = b[26];
    h.damage = b[27];
    h.group = LoadLE16(b, 28);
    h.unused30 = LoadLE16(b, 30);
    h.totalFrames = LoadLE32(b, 32);
    return h;
}

std::array<uint8_t, kVendorHeaderSize> VendorHeader::Encode() const {
    std::array<uint8_t, kVendorHeaderSize> b{};
    // The tag is not a field of the struct, so it comes from the same constant that Decode
    // compares with.
    std::copy(kVendorTag, kVendorTag + 4, b.begin());
    b[4] = status;
    CopyIn(b, 5, unused5);
    b[15] = pictureFormat;
    b[16] = slot;
    b[17] = framesPerSecond;
    PutTime(b, 18, startTime);
    StoreLE16(b, 24, sizeMiB);
    b[26] = protection;
    b[27] = damage;
    StoreLE16(b, 28, group);
    StoreLE16(b, 30, unused30);
    StoreLE32(b, 32, totalFrames);
    return b;
}

std::optional<GpsSample> GpsSample::Decode(std::span<const uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    GpsSample s;
    // Several 16-bit fields start at odd offsets, such as 3 and 9, where a plain struct would have
    // padding; hence the field-by-field loads.
    s.frame = LoadLE16(b, 0);
    s.status = b[2];
    s.latitudeWhole = LoadLE16(b, 3);
    s.latitudeFraction = LoadLE16(b, 5);
    s.latitudeDigits = b[7];
    s.latitudeHemisphere = b[8];
    s.longitudeWhole = LoadLE16(b, 9);
    s.longitudeFraction = LoadLE16(b, 11);
    s.longitudeDigits = b[13];
    s.longitudeHemisphere = b[14];
    s.speedWhole = LoadLE16(b, 15);
    s.speedFraction = b[17];
    s.speedDigits = b[18];
    s.course = LoadLE16(b, 19);
    CopyOut(b, 21, s.unused21);
    s.fixTime = TimeAt(b, 23);
    CopyOut(b, 29, s.unused29);
    return s;
}

std::array<uint8_t, GpsSample::kSize> GpsSample::Encode() const {
    std::array<uint8_t, kSize> b{};
    StoreLE16(b, 0, frame);
    b[2] = status;
    StoreLE16(b, 3, latitudeWhole);
    StoreLE16(b, 5, latitudeFraction);
    b[7] = latitudeDigits;
    b[8] = latitudeHemisphere;
    StoreLE16(b, 9, longitudeWhole);
    StoreLE16(b, 11, longitudeFraction);
    b[13] = longitudeDigits;
    b[14] = longitudeHemisphere;
    StoreLE16(b, 15, speedWhole);
    b[17] = speedFraction;
    b[18] = speedDigits;
    StoreLE16(b, 19, course);
    CopyIn(b, 21, unused21);
    PutTime(b, 23, fixTime);
    CopyIn(b, 29, unused29);
    return b;
}

double GpsSample::Latitude() const {
    // Every hemisphere byte other than 'N' gives a negative result, 0 included. For a 'B' sample
    // the value would be wrong: 37 whole degrees would be taken as 37 minutes.
    return DegreesAndMinutes(latitudeWhole, latitudeFraction, latitudeDigits, latitudeHemisphere != 'N');
}

double GpsSample::Longitude() const {
    return DegreesAndMinutes(longitudeWhole, longitudeFraction, longitudeDigits, longitudeHemisphere != 'E');
}

// One knot is 1.852 km/h: whole 12, fraction 5, digits 1 is 12.5 knots, or 23.15 km/h.
double GpsSample::SpeedKmh() const { return (speedWhole + speedFraction / std::pow(10.0, speedDigits)) * 1.852; }

std::vector<GpsSample> DecodeGpsSamples(std::span<const uint8_t> block) {
    std::vector<GpsSample> samples;
    samples.reserve(block.size() / GpsSample::kSize);
    // A 70-byte block gives two samples and leaves 6 bytes unread. Each subspan is exactly kSize
    // long, so Decode returns a value and can be dereferenced directly.
    for (size_t at = 0; at + GpsSample::kSize <= block.size(); at += GpsSample::kSize)
        samples.push_back(*GpsSample::Decode(block.subspan(at, GpsSample::kSize)));
    return samples;
}

std::optional<GSensorSample> GSensorSample::Decode(std::span<const uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    // The axes are stored as two's complement: bytes FE FF load as 0xFFFE and become -2.
    return GSensorSample{LoadLE16(b, 0), static_cast<int16_t>(LoadLE16(b, 2)), static_cast<int16_t>(LoadLE16(b, 4)),
                         static_cast<int16_t>(LoadLE16(b, 6))};
}

std::array<uint8_t, GSensorSample::kSize> GSensorSample::Encode() const {
    std::array<uint8_t, kSize> b{};
    StoreLE16(b, 0, frame);
    StoreLE16(b, 2, static_cast<uint16_t>(x));
    StoreLE16(b, 4, static_cast<uint16_t>(y));
    StoreLE16(b, 6, static_cast<uint16_t>(z));
    return b;
}

std::optional<GSensorHead> GSensorHead::Decode(std::span<const uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    GSensorHead h;
    h.length = LoadLE32(b, 0);
    CopyOut(b, 4, h.sensitivity);
    return h;
}

std::array<uint8_t, GSensorHead::kSize> GSensorHead::Encode() const {
    std::array<uint8_t, kSize> b{};
    StoreLE32(b, 0, length);
    CopyIn(b, 4, sensitivity);
    return b;
}

std::optional<IQHead> IQHead::Decode(std::span<const uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    IQHead h;
    // The tag is copied without being compared, so unlike VendorHeader this Decode fails on length
    // alone.
    CopyOut(b, 0, h.tag);
    h.length = LoadLE32(b, 4);
    h.value = LoadLE32(b, 8);
    return h;
}

std::array<uint8_t, IQHead::kSize> IQHead::Encode() const {
    std::array<uint8_t, kSize> b{};
    CopyIn(b, 0, tag);
    StoreLE32(b, 4, length);
    StoreLE32(b, 8, value);
    return b;
}

std::optional<IQRecord> IQRecord::Decode(std::span<const uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    IQRecord r;
    r.frame = LoadLE16(b, 0);
    CopyOut(b, 2, r.data);
    return r;
}

std::array<uint8_t, IQRecord::kSize> IQRecord::Encode() const {
    std::array<uint8_t, kSize> b{};
    StoreLE16(b, 0, frame);
    CopyIn(b, 2, data);
    return b;
}
