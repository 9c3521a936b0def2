// Pixel writers of the title overlay: each writes the foreground or the
// background colour, or the complement of what is there, at (x, y) of a
// picture in one pixel mode. Colours are three bytes: R, G, B, or Y, U, V
// for the YUV mode. Callers keep (x, y) inside the picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum PixelMode : int {
    kPixelRGB8 = 1,    // 1 byte: nearest palette index
    kPixelRGB555 = 2,  // 2 bytes, little-endian
    kPixelRGB565 = 3,  // 2 bytes, little-endian
    kPixelRGB24 = 4,   // B, G, R
    kPixelRGB32 = 5,   // B, G, R, 0
    kPixelYUV422 = 6,  // planar Y, U, V
};

using Colour3 = std::array<uint8_t, 3>;

// The planes of a picture and their line sizes; packed modes use plane 0.
// For YUV, `chromaRowShift` is the vertical chroma subsampling (0 for 4:2:2,
// 1 for 4:2:0): chroma row = row >> shift.
struct PicturePlanes {
    std::array<uint8_t*, 3> data{};
    std::array<int, 3> linesize{};
    int chromaRowShift = 0;
};

class CBasePixel {
public:
    virtual ~CBasePixel() = default;

    virtual void SetColours(Colour3 foreground, Colour3 background) = 0;
    virtual void Write(const PicturePlanes& picture, int x, int y, bool foreground) const = 0;
    // Complements every byte the writer would write at (x, y).
    virtual void WriteInverted(const PicturePlanes& picture, int x, int y) const = 0;
    // Writes `count` pixels of line y from x on, as Write from left to right:
    // the foreground where `set` is non-zero, elsewhere the background when
    // `withBackground` holds (else nothing).
    virtual void WriteRun(const PicturePlanes& picture, int x, int y, const uint8_t* set, int count,
                          bool withBackground) const;
};

// Writers of one packed pixel of 1 to 4 bytes; subclasses encode the colours.
class CPackedPixel : public CBasePixel {
public:
    void SetColours(Colour3 foreground, Colour3 background) final;
    void Write(const PicturePlanes& picture, int x, int y, bool foreground) const final;
    void WriteInverted(const PicturePlanes& picture, int x, int y) const final;

protected:
    explicit CPackedPixel(int bytesPerPixel) : m_bytes(bytesPerPixel) {}
    virtual std::array<uint8_t, 4> Encode(Colour3 colour) const = 0;

private:
    uint8_t* At(const PicturePlanes& picture, int x, int y) const;

    int m_bytes;
    std::array<uint8_t, 4> m_foreground{};
    std::array<uint8_t, 4> m_background{};
};

// One entry of an 8-bit palette.
struct PaletteEntry {
    uint8_t index = 0;
    Colour3 rgb{};
};

// The 20 static colours of the Windows system palette at their indices
// (0-9 and 246-255), the colours an 8-bit display always holds.
const std::vector<PaletteEntry>& SystemPalette();

class CPixelRGB8 final : public CPackedPixel {
public:
    explicit CPixelRGB8(std::vector<PaletteEntry> palette = SystemPalette())
        : CPackedPixel(1), m_palette(std::move(palette)) {}

    // Index of the palette entry nearest to the colour (the first of equals).
    uint8_t NearestIndex(Colour3 rgb) const;

private:
    std::array<uint8_t, 4> Encode(Colour3 colour) const override;
    std::vector<PaletteEntry> m_palette;
};

class CPixelRGB555 final : public CPackedPixel {
public:
    CPixelRGB555() : CPackedPixel(2) {}

private:
    std::array<uint8_t, 4> Encode(Colour3 colour) const override;
};

class CPixelRGB565 final : public CPackedPixel {
public:
    CPixelRGB565() : CPackedPixel(2) {}

private:
    std::array<uint8_t, 4> Encode(Colour3 colour) const override;
};

class CPixelRGB24 final : public CPackedPixel {
public:
    CPixelRGB24() : CPackedPixel(3) {}

private:
    std::array<uint8_t, 4> Encode(Colour3 colour) const override;
};

class CPixelRGB32 final : public CPackedPixel {
public:
    CPixelRGB32() : CPackedPixel(4) {}

private:
    std::array<uint8_t, 4> Encode(Colour3 colour) const override;
};

// Planar YUV: Y into the luma plane at x; then U into the first chroma plane
// at x / 2 when x + y is even, otherwise V into the second.
class CPixelYUV422 final : public CBasePixel {
public:
    void SetColours(Colour3 foreground, Colour3 background) override;
    void Write(const PicturePlanes& picture, int x, int y, bool foreground) const override;
    void WriteInverted(const PicturePlanes& picture, int x, int y) const override;
    void WriteRun(const PicturePlanes& picture, int x, int y, const uint8_t* set, int count,
                  bool withBackground) const override;

private:
    // The chroma byte the writer touches at (x, y) and which of Y, U, V it holds.
    uint8_t* Chroma(const PicturePlanes& picture, int x, int y, int& component) const;

    Colour3 m_foreground{};
    Colour3 m_background{};
};

// The writer of a pixel mode; null for an unknown mode.
std::unique_ptr<CBasePixel> MakePixelWriter(int mode);
