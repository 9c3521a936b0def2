// Window colours as the skin and the windows keep them: Windows COLORREF
// values, 0x00BBGGRR, red in the lowest byte (0x0080FF is orange, 0xCCFFFF a
// pale yellow). The settings and the interchange with the Windows edition use
// this order, so the models keep it and convert once, at the window, with
// ToArgb: a colour written as 0xRRGGBB by mistake turns pale yellow rows cyan.
#pragma once

#include <cstdint>

struct ColorRef {
    uint32_t value = 0;  // 0x00BBGGRR

    constexpr ColorRef() = default;
    constexpr explicit ColorRef(uint32_t colorref) : value(colorref) {}
    static constexpr ColorRef FromRgb(uint8_t red, uint8_t green, uint8_t blue) {
        return ColorRef(uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16);
    }

    constexpr uint8_t Red() const { return static_cast<uint8_t>(value); }
    constexpr uint8_t Green() const { return static_cast<uint8_t>(value >> 8); }
    constexpr uint8_t Blue() const { return static_cast<uint8_t>(value >> 16); }
    friend constexpr bool operator==(ColorRef, ColorRef) = default;
};

// The one conversion to the window toolkit: opaque 0xAARRGGBB, the order of
// a QRgb value and of a 32-bit ARGB picture's pixels.
constexpr uint32_t ToArgb(ColorRef colour) {
    return 0xFF000000u | uint32_t{colour.Red()} << 16 | uint32_t{colour.Green()} << 8 | colour.Blue();
}
