// The JPEG headers a snapshot puts in front of a picture's data.
//
// Plain header, 440 bytes: start of image, a JFIF APP0 segment (version 1.1,
// no units, density 1 x 1, no thumbnail) and one DHT segment with the four
// typical Huffman tables of ITU-T T.81 Annex K (luminance DC as class 0 id 0,
// chrominance DC class 0 id 1, luminance AC class 1 id 0, chrominance AC
// class 1 id 1). Pictures whose stream leaves the tables out (as MJPEG video
// frames may) decode with them; a picture's own tables come later and win.
//
// GPS header, 672 bytes: start of image, a JFIF APP0 segment (version 1.2,
// units 2, densities 0), an APP1 "Exif" segment of 230 bytes and the same DHT
// segment. The Exif block is little-endian TIFF; offsets count from its
// "II" (byte 30 of the header):
//
//   bytes 30-37    TIFF header, IFD 0 at offset 8
//   bytes 38-67    IFD 0: two entries, the Exif IFD pointer (0x8769) = 184
//                  and the GPS IFD pointer (0x8825) = 38
//   bytes 68-157   GPS IFD: version 2.2.0.0, latitude reference "N"/"S",
//                  latitude (3 rationals at 128), longitude reference
//                  "E"/"W", longitude (3 rationals at 152), speed reference
//                  "K" (km/h), speed (1 rational at 176)
//   bytes 158-213  the rationals: numerator and denominator, 32 bits each
//   bytes 214-231  Exif IFD: one entry, DateTimeOriginal (0x9003), ASCII 20
//                  at 202
//   bytes 232-251  the frame's date and time, "YYYY:MM:DD HH:MM:SS" and a
//                  zero byte, in local time (the recorder's clock)
//
// Latitude and longitude are whole degrees/1, minutes/1 and seconds in
// hundredths/100 of the magnitude (about 30 cm; whole seconds would be
// 30 m), each truncated; the reference is "N" ("E") only for values greater
// than 0. Speed is tenths of km/h over 10, truncated. The date and time make
// the header 50 bytes longer than one with the GPS block alone (622 bytes);
// the segments keep their order.
//
// JPEG marker numbers are big-endian; every field is written byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr size_t kPlainJpegHeaderSize = 440;
constexpr size_t kGpsJpegHeaderSize = 672;
constexpr size_t kJpegHuffmanSegmentSize = 420;

struct GpsRational {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    bool operator==(const GpsRational&) const = default;
};

// Degrees, minutes and seconds (in hundredths) of |value|, truncated (NaN
// and values beyond 32 bits saturate instead of overflowing).
std::array<GpsRational, 3> GpsDegreesMinutesSeconds(double value);

// Speed in km/h as tenths over 10, truncated; negative speeds give 0.
GpsRational GpsSpeedRational(double kmh);

// The position a GPS header carries, and when the picture was taken.
struct GpsFix {
    double latitude = 0;   // decimal degrees, south negative
    double longitude = 0;  // decimal degrees, west negative
    double speed = 0;      // km/h
    int64_t time = 0;      // seconds since the epoch, written in local time
};

// "YYYY:MM:DD HH:MM:SS" of a time in local time, as Exif writes dates
// ("0000:00:00 00:00:00" when the time cannot be told).
std::array<char, 19> ExifDateTime(int64_t secondsSinceEpoch);

using PlainJpegHeader = std::array<uint8_t, kPlainJpegHeaderSize>;
using GpsJpegHeader = std::array<uint8_t, kGpsJpegHeaderSize>;

PlainJpegHeader MakePlainJpegHeader();
GpsJpegHeader MakeGpsJpegHeader(const GpsFix& fix);

// The DHT segment both headers end with.
std::span<const uint8_t, kJpegHuffmanSegmentSize> JpegHuffmanSegment();

// Where a picture's data goes on behind one of the headers above: after its
// start-of-image marker and the JFIF APP0 and comment (COM) segments that
// lead it, which the header replaces. FFmpeg's encoder writes "JFIF" for
// full-range pictures and a comment holding its version ("Lavc..."), whose
// length varies, so the segments are walked, never counted. Nullopt when the
// data does not start with a start-of-image marker, a leading segment runs
// past the end, or nothing follows them.
std::optional<size_t> JpegBodyOffset(std::span<const uint8_t> jpeg);
