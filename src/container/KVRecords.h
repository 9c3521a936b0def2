// The recorder's own records that travel with a recording: the 36-byte
// vendor header ("KV AVI header"), GPS samples, G-sensor samples and head,
// the IQ head and records, and the player's list record KVFileInfo.
//
// Layouts are fixed little-endian byte images; Decode refuses a span that is
// too short (std::nullopt) and Encode gives the exact bytes back, including
// the bytes the player does not interpret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Start or fix time: {year - 2000, month 1-12, day, hour, minute, second}.
struct RecordTime {
    static constexpr size_t kSize = 6;
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    static RecordTime Decode(std::span<const uint8_t, kSize> bytes);
    void Encode(std::span<uint8_t, kSize> out) const;
    bool operator==(const RecordTime&) const = default;
};

// Picture format codes of the vendor header.
enum PictureFormat : uint8_t {
    kPictureOther = 0,
    kPicture1280x720 = 1,
    kPicture640x480 = 2,
    kPicture720x480 = 3,     // also 720x240
    kPicture720x576 = 4,     // also 720x288
    kPictureTwoChannel = 5,  // 1280x480 or 1440x240
    kPicture640x360 = 6,     // also 640x390
};

// Picture format code of a picture size (0 for sizes the recorder does not make).
PictureFormat PictureFormatOf(uint32_t width, uint32_t height);

inline constexpr size_t kVendorHeaderSize = 36;

// The vendor header: the tag "0040" and a 32-byte recording entry. Header
// byte h is entry byte h - 4 (the card table's entry layout).
struct VendorHeader {
    uint8_t status = 0;                 // 4: 'P' in backups, 0 from the card codec
    std::array<uint8_t, 10> unused5{};  // 5-14
    uint8_t pictureFormat = 0;          // 15
    uint8_t slot = 0;                   // 16: position in the card's table
    uint8_t framesPerSecond = 0;        // 17
    RecordTime startTime;               // 18-23, local time
    uint16_t sizeMiB = 0;               // 24-25
    uint8_t protection = 0;             // 26: lock-map flags (0x02/0x08 locked)
    uint8_t damage = 0;                 // 27: 1 when the recording has no usable index
    uint16_t group = 0;                 // 28-29
    uint16_t unused30 = 0;              // 30-31
    uint32_t totalFrames = 0;           // 32-35

    // Needs all 36 bytes and the tag "0040".
    static std::optional<VendorHeader> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kVendorHeaderSize> Encode() const;
    bool operator==(const VendorHeader&) const = default;
};

// One GPS sample, 32 bytes (side block "KVGI", chunk "gps1", GPS log).
struct GpsSample {
    static constexpr size_t kSize = 32;
    uint16_t frame = 0;          // video frame number in the recording
    uint8_t status = 'V';        // 'A' degrees+minutes fix, 'B' decimal degrees, 'V' no fix
    uint16_t latitudeWhole = 0;  // ddmm ('A') or whole degrees ('B')
    uint16_t latitudeFraction = 0;
    uint8_t latitudeDigits = 0;
    uint8_t latitudeHemisphere = 'N';
    uint16_t longitudeWhole = 0;  // dddmm ('A') or whole degrees ('B')
    uint16_t longitudeFraction = 0;
    uint8_t longitudeDigits = 0;
    uint8_t longitudeHemisphere = 'E';
    uint16_t speedWhole = 0;  // knots for 'A'
    uint8_t speedFraction = 0;
    uint8_t speedDigits = 0;
    uint16_t course = 0;  // degrees
    std::array<uint8_t, 2> unused21{};
    RecordTime fixTime;
    std::array<uint8_t, 3> unused29{};

    static std::optional<GpsSample> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool operator==(const GpsSample&) const = default;

    // Values of an 'A' sample: degrees (south and west negative) and km/h.
    double Latitude() const;
    double Longitude() const;
    double SpeedKmh() const;
};

// Samples of a GPS block; a trailing partial sample is ignored.
std::vector<GpsSample> DecodeGpsSamples(std::span<const uint8_t> block);

// One G-sensor sample, 8 bytes.
struct GSensorSample {
    static constexpr size_t kSize = 8;
    uint16_t frame = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;

    static std::optional<GSensorSample> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool operator==(const GSensorSample&) const = default;
};

// G-sensor head, 7 bytes ("gsrh"): data length and the sensitivity of X, Y, Z.
struct GSensorHead {
    static constexpr size_t kSize = 7;
    uint32_t length = 0;
    std::array<uint8_t, 3> sensitivity{};

    static std::optional<GSensorHead> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool operator==(const GSensorHead&) const = default;
};

// IQ head, 12 bytes ("iqdh"): the IQ block's own first 12 bytes.
struct IQHead {
    static constexpr size_t kSize = 12;
    std::array<uint8_t, 4> tag{};
    uint32_t length = 0;
    uint32_t value = 0;  // passed through unchanged

    static std::optional<IQHead> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool operator==(const IQHead&) const = default;
};

// One IQ record, 24 bytes: the frame number, then bytes the player passes on.
struct IQRecord {
    static constexpr size_t kSize = 24;
    uint16_t frame = 0;
    std::array<uint8_t, 22> data{};

    static std::optional<IQRecord> Decode(std::span<const uint8_t> bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool operator==(const IQRecord&) const = default;
};

// One recording in the player's list: the vendor header as read (then
// patched by the list loaders), what the codec opens, and the size.
struct KVFileInfo {
    VendorHeader header;
    std::string path;   // full path (files) or the card entry's name (card)
    uint64_t size = 0;  // unit chosen by the loader (bytes or MiB)
};
