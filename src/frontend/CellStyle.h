// How a row of the recordings grid, the group list or the Backup dialog's
// list looks: colours and the small pictures beside the texts.
//
// Colours are kept as the recorder program's colour values, 0x00BBGGRR
// (red in the lowest byte), so that the numbers of the skin read the same
// here as everywhere else. A window converts a colour exactly once, with
// ToRgb; reading the value as 0x00RRGGBB would turn the pale yellow of a
// locked row (0xCCFFFF) into a pale cyan.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

struct ColorRef {
    uint32_t value = 0;  // 0x00BBGGRR

    bool operator==(const ColorRef&) const = default;
};

constexpr Rgb ToRgb(ColorRef colour) {
    return Rgb{static_cast<uint8_t>(colour.value & 0xFF), static_cast<uint8_t>((colour.value >> 8) & 0xFF),
               static_cast<uint8_t>((colour.value >> 16) & 0xFF)};
}

// The pictures of the rows: 16 x 16 images of one strip, by their place in
// the strip. kNone shows no picture.
enum class RowImage : int {
    kNone = -1,
    kNormal = 0,          // an ordinary recording or group
    kLocked = 1,          // a locked recording or group
    kDamaged = 2,         // a damaged recording or group
    kLockedFlag02 = 3,    // grid: locked by protection flag 0x02 only
    kLockedFlag08 = 4,    // grid: locked by protection flag 0x08 only
    kLockedBothFlags = 5  // grid: locked by both flags
};
