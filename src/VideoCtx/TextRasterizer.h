// Text into pixels: one line of text rendered with FreeType in a font found
// through fontconfig ("Arial" resolves to Liberation Sans, which has Arial's
// metrics). Sizes follow the Windows font conventions the recorder's player
// was designed with, so captions keep their place and size:
//  - a cell height is the font's ascent + descent in pixels (a positive GDI
//    height), an em height the character height (a negative GDI height);
//  - an average width, when given, is the average character width in pixels,
//    which stretches or narrows the font horizontally;
//  - weights are the OpenType/GDI scale (400 regular, 700 bold); fontconfig
//    picks the nearest face.
// Safe to call from any thread (one process-wide lock around FreeType).
// The bitmaps of the last 16 distinct requests (text, font and rendering)
// are kept, so that text drawn again unchanged (a date stamp within its
// second, a speed label) is a copy of a finished bitmap, not a new layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FontSpec {
    std::string family = "Arial";
    int weight = 400;
    int cellHeight = 0;    // used when > 0
    int emHeight = 0;      // used when cellHeight is 0
    int averageWidth = 0;  // 0 keeps the font's proportions

    static FontSpec Cell(int height, int averageWidth, int weight) {
        return {"Arial", weight, height, 0, averageWidth};
    }
    static FontSpec Em(int height, int weight) { return {"Arial", weight, 0, height, 0}; }
    bool operator==(const FontSpec&) const = default;
};

enum class TextRendering { Monochrome, Antialiased };

// The text's cell: as wide as the sum of the glyph advances, as high as the
// font's ascent + descent, with the baseline `ascent` rows from the top.
// Coverage is 0..255 per pixel (0 or 255 when monochrome).
struct TextBitmap {
    int width = 0;
    int height = 0;
    int ascent = 0;
    std::vector<uint8_t> coverage;

    uint8_t At(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x]; }
};

// An empty bitmap when no font can be found (traced once).
TextBitmap RenderText(std::u32string_view text, const FontSpec& font, TextRendering rendering);

// UTF-16 to code points; unpaired surrogates become U+FFFD.
std::u32string CodePointsOf(std::u16string_view text);
