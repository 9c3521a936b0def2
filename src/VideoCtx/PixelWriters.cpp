/*
 * Writes single pixels of a drawn overlay into a picture, with one writer class for each pixel
 * format. MakePixelWriter picks the class, SetColours stores the two colours in the form that
 * format needs, and Write, WriteRun and WriteInverted then change pixels in place. The packed RGB
 * formats share CPackedPixel and differ in how Encode turns a colour into bytes, while
 * CPixelYUV422 works on three separate planes. Coordinates are not checked, so callers must keep
 * them inside the picture.
 */
#include "VideoCtx/PixelWriters.h"

#include <algorithm>
#include <cstddef>

namespace {

// Component scaled to `bits` bits, rounded: round(c / 256 * 2^bits), at most
// the largest value of the field (so that 255 stays full, not 0).
unsigned Quantise(uint8_t component, int bits) {
    const unsigned maximum = (1u << bits) - 1;
    // Adding 128, half the divisor, rounds to nearest. With 5 bits, 200 gives (6400 + 128) / 256 =
    // 25, while 255 gives 32 and is held at 31.
    const unsigned rounded = (component * (1u << bits) + 128) / 256;
    return std::min(rounded, maximum);
}

// Low byte first, as 16-bit pixels lie in memory; the two zeros only fill up the array.
std::array<uint8_t, 4> LittleEndian16(unsigned value) {
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), 0, 0};
}

// The pixels of a run from left to right: write(x, foreground) for each set
// one, and for the others too when the background is on.
template <class WritePixel>
void WriteEachOfRun(int x, const uint8_t* set, int count, bool withBackground, WritePixel write) {
    for (int i = 0; i < count; ++i)
        if (set[i] != 0 || withBackground) write(x + i, set[i] != 0);
}

}  // namespace

// The general version, which goes through Write for each pixel, so a format needs its own WriteRun
// only for speed.
void CBasePixel::WriteRun(const PicturePlanes& picture, int x, int y, const uint8_t* set, int count,
                          bool withBackground) const {
    WriteEachOfRun(x, set, count, withBackground, [&](int at, bool foreground) { Write(picture, at, y, foreground); });
}

// Encoding happens once here, which matters for the palette search; Write then only copies bytes.
void CPackedPixel::SetColours(Colour3 foreground, Colour3 background) {
    m_foreground = Encode(foreground);
    m_background = Encode(background);
}

uint8_t* CPackedPixel::At(const PicturePlanes& picture, int x, int y) const {
    // Widening before the multiplication avoids int overflow and keeps the sign of a negative
    // linesize, as bottom-up pictures have.
    return picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0] + static_cast<ptrdiff_t>(x) * m_bytes;
}

void CPackedPixel::Write(const PicturePlanes& picture, int x, int y, bool foreground) const {
    const auto& bytes = foreground ? m_foreground : m_background;
    std::copy_n(bytes.begin(), m_bytes, At(picture, x, y));
}

// Flips the bits of the stored bytes, so a second call on the same pixel restores it.
void CPackedPixel::WriteInverted(const PicturePlanes& picture, int x, int y) const {
    uint8_t* pixel = At(picture, x, y);
    for (int i = 0; i < m_bytes; ++i) pixel[i] = static_cast<uint8_t>(~pixel[i]);
}

// The twenty static colours of the Windows system palette. They sit at both ends of the index
// range, so indices 10 to 245 do not appear.
const std::vector<PaletteEntry>& SystemPalette() {
    static const std::vector<PaletteEntry> palette = {
        {0, {0, 0, 0}},         {1, {128, 0, 0}},     {2, {0, 128, 0}},       {3, {128, 128, 0}},
        {4, {0, 0, 128}},       {5, {128, 0, 128}},   {6, {0, 128, 128}},     {7, {192, 192, 192}},
        {8, {192, 220, 192}},   {9, {166, 202, 240}}, {246, {255, 251, 240}}, {247, {160, 160, 164}},
        {248, {128, 128, 128}}, {249, {255, 0, 0}},   {250, {0, 255, 0}},     {251, {255, 255, 0}},
        {252, {0, 0, 255}},     {253, {255, 0, 255}}, {254, {0, 255, 255}},   {255, {255, 255, 255}},
    };
    return palette;
}

// Finds the entry with the smallest sum of squared component differences. The comparison is
// strict, so the earlier entry wins a tie, and an empty palette gives index 0.
uint8_t CPixelRGB8::NearestIndex(Colour3 rgb) const {
    uint8_t best = 0;
    // -1 marks that no entry has been looked at yet, since a real distance is never negative.
    int bestDistance = -1;
    for (const PaletteEntry& entry : m_palette) {
        int distance = 0;
        for (size_t i = 0; i < 3; ++i) {
            const int d = int{entry.rgb[i]} - int{rgb[i]};
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = entry.index;
        }
    }
    return best;
}

std::array<uint8_t, 4> CPixelRGB8::Encode(Colour3 colour) const { return {NearestIndex(colour), 0, 0, 0}; }

std::array<uint8_t, 4> CPixelRGB555::Encode(Colour3 c) const {
    // Five bits each with red on top and the highest bit left 0: white is 0x7FFF, stored as FF 7F.
    return LittleEndian16(Quantise(c[0], 5) << 10 | Quantise(c[1], 5) << 5 | Quantise(c[2], 5));
}

std::array<uint8_t, 4> CPixelRGB565::Encode(Colour3 c) const {
    // Green has six bits here, which moves red up to bit 11: pure red is 0xF800, stored as 00 F8.
    return LittleEndian16(Quantise(c[0], 5) << 11 | Quantise(c[1], 6) << 5 | Quantise(c[2], 5));
}

// The bytes lie in memory as blue, green, red.
std::array<uint8_t, 4> CPixelRGB24::Encode(Colour3 c) const { return {c[2], c[1], c[0], 0}; }

std::array<uint8_t, 4> CPixelRGB32::Encode(Colour3 c) const { return {c[2], c[1], c[0], 0}; }

// The components are kept as given, in the order Y, U, V, because Write uses the plane number as
// the index into the colour.
void CPixelYUV422::SetColours(Colour3 foreground, Colour3 background) {
    m_foreground = foreground;
    m_background = background;
}

// Two neighbouring pixels share one U and one V sample, and each pixel handles just one of them,
// chosen like a chessboard. On row 0, pixel 4 takes U and pixel 5 takes V, both in chroma column
// 2; on row 1 the roles swap. With chromaRowShift 1, rows 2 and 3 both use chroma row 1.
uint8_t* CPixelYUV422::Chroma(const PicturePlanes& picture, int x, int y, int& component) const {
    component = (x + y) % 2 == 0 ? 1 : 2;
    const int row = y >> picture.chromaRowShift;
    return picture.data[component] + static_cast<ptrdiff_t>(row) * picture.linesize[component] + x / 2;
}

void CPixelYUV422::Write(const PicturePlanes& picture, int x, int y, bool foreground) const {
    const Colour3& colour = foreground ? m_foreground : m_background;
    picture.data[0][static_cast<ptrdiff_t>(y) * picture.linesize[0] + x] = colour[0];
    int component = 0;
    uint8_t* chroma = Chroma(picture, x, y, component);
    *chroma = colour[static_cast<size_t>(component)];
}

void CPixelYUV422::WriteRun(const PicturePlanes& picture, int x, int y, const uint8_t* set, int count,
                            bool withBackground) const {
    // This writer's Write called directly, not through the virtual table for
    // every pixel.
    WriteEachOfRun(x, set, count, withBackground,
                   [&](int at, bool foreground) { CPixelYUV422::Write(picture, at, y, foreground); });
}

// Flips the luma and the one chroma sample that Write would set for this pixel.
void CPixelYUV422::WriteInverted(const PicturePlanes& picture, int x, int y) const {
    uint8_t& luma = picture.data[0][static_cast<ptrdiff_t>(y) * picture.linesize[0] + x];
    luma = static_cast<uint8_t>(~luma);
    int component = 0;
    uint8_t* chroma = Chroma(picture, x, y, component);
    *chroma = static_cast<uint8_t>(~*chroma);
}

// The caller owns the writer and must check for null, which an unknown mode gives.
std::unique_ptr<CBasePixel> MakePixelWriter(int mode) {
    switch (mode) {
    case kPixelRGB8:
        return std::make_unique<CPixelRGB8>();
    case kPixelRGB555:
        return std::make_unique<CPixelRGB555>();
    case kPixelRGB565:
        return std::make_unique<CPixelRGB565>();
    case kPixelRGB24:
        return std::make_unique<CPixelRGB24>();
    case kPixelRGB32:
        return std::make_unique<CPixelRGB32>();
    case kPixelYUV422:
        return std::make_unique<CPixelYUV422>();
    default:
        return nullptr;
    }
}
