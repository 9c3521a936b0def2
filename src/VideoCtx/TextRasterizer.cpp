/*
 * Turns a line of text into a coverage bitmap and keeps both opened faces and finished bitmaps for
 * reuse. RenderText takes the cache's lock, looks for a kept bitmap, and otherwise gets a face,
 * which fontconfig locates and FreeType opens, sizes it, draws the glyphs and keeps the result.
 * The lock is held throughout, because faces are shared and each rendering changes their size and
 * glyph slot. CodePointsOf stands apart and prepares UTF-16 text for RenderText.
 */
#include "VideoCtx/TextRasterizer.h"

#include "app/DebugPrint.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The bitmaps of the last kKept distinct requests, the most recent first.
class RenderedTexts {
public:
    static constexpr size_t kKept = 16;

    // The bitmap rendered for the request, or null; a hit becomes the most recent.
    const TextBitmap* Find(std::u32string_view text, const FontSpec& font, TextRendering rendering) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->rendering == rendering && it->font == font && it->text == text) {
                // splice relinks the node without copying the bitmap, so the hit is now the front
                // entry. The pointer returned stays good only until the entry is dropped, so it
                // must be used under the lock.
                m_entries.splice(m_entries.begin(), m_entries, it);
                return &m_entries.front().bitmap;
            }
        }
        return nullptr;
    }

    // Doesn't look for an equal entry: the caller has just missed in Find under the same lock. The
    // text is copied because the view may not outlive the call.
    void Keep(std::u32string_view text, const FontSpec& font, TextRendering rendering, const TextBitmap& bitmap) {
        m_entries.push_front({std::u32string(text), font, rendering, bitmap});
        // The 17th entry pushes out the back one, which is the least recently used.
        if (m_entries.size() > kKept) m_entries.pop_back();
    }

private:
    struct Entry {
        std::u32string text;
        FontSpec font;
        TextRendering rendering;
        TextBitmap bitmap;
    };
    std::list<Entry> m_entries;
};

// FreeType library and the faces opened so far, shared by all threads.
class FontCache {
public:
    ~FontCache() {
        // Faces go before the library, since FT_Done_FreeType destroys the faces it still holds
        // and a later FT_Done_Face would touch freed memory.
        for (auto& [key, face] : m_faces)
            if (face) FT_Done_Face(face);
        if (m_library) FT_Done_FreeType(m_library);
        if (m_config) FcConfigDestroy(m_config);
    }

    std::mutex& Lock() { return m_lock; }

    // Bitmaps already rendered; the caller holds Lock().
    RenderedTexts& Rendered() { return m_rendered; }

    // The face for family and weight, or null; the caller holds Lock().
    FT_Face Face(const std::string& family, int weight) {
        const auto key = std::make_pair(family, weight);
        // A stored null is a hit as well, so a font that could not be opened is neither searched
        // for nor traced again.
        if (auto it = m_faces.find(key); it != m_faces.end()) return it->second;
        FT_Face face = Open(family, weight);
        m_faces.emplace(key, face);
        return face;
    }

private:
    FT_Face Open(const std::string& family, int weight) {
        // The library starts at the first request for a face and is then kept for later ones.
        if (!m_library && FT_Init_FreeType(&m_library) != 0) {
            DebugPrint("TextRasterizer: FreeType cannot start\n");
            m_library = nullptr;
            return nullptr;
        }
        std::string path;
        int index = 0;
        // A configuration of our own, so that nothing here touches the
        // process-wide one other parts of the program (Qt) use.
        if (!m_config) m_config = FcInitLoadConfigAndFonts();
        if (m_config) {
            FcPattern* pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            // Fontconfig has its own weight scale: OpenType 400 becomes 80 and 700 becomes 200.
            FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            // Both substitutions must precede FcFontMatch: the first applies the configuration's
            // rules, such as family aliases, the second fills in properties left open.
            FcConfigSubstitute(m_config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(m_config, pattern, &result)) {
                FcChar8* file = nullptr;
                // The string belongs to the match, so it is copied into path before the match is
                // destroyed.
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                    path = reinterpret_cast<const char*>(file);
                // A collection file holds several faces and the index picks one; it stays 0 when
                // the pattern has none.
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FT_Face face = nullptr;
        if (path.empty() || FT_New_Face(m_library, path.c_str(), index, &face) != 0) {
            DebugPrint("TextRasterizer: no font for \"%s\" weight %d (fontconfig gave \"%s\")\n", family.c_str(),
                       weight, path.c_str());
            return nullptr;
        }
        return face;
    }

    std::mutex m_lock;
    FT_Library m_library = nullptr;
    FcConfig* m_config = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> m_faces;
    RenderedTexts m_rendered;
};

// The local static is built on first use, which C++ makes thread-safe.
FontCache& Fonts() {
    static FontCache cache;
    return cache;
}

struct VerticalMetrics {
    int ascent = 0;
    int height = 0;
};

// The average character width in font units as Windows measures it for
// TrueType fonts: the OS/2 (version 1) weighted average of the lowercase
// letters and the space, taken from the glyph advances. Newer fonts store an
// average over all glyphs instead, which would make the same width request
// give narrower text than the font's Windows metrics.
double AverageWidth(FT_Face face) {
    // Ordered a to z, then the space. The weights add up to 1000, hence the division below: if
    // each advance were 1200 units, the average would be 1200.
    static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                         56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        const FT_ULong c = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        FT_Fixed advance = 0;
        // One missing glyph or advance makes the average unknown; 0 sends SetSize to the font's
        // stored average.
        if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
        sum += static_cast<double>(advance) * kWeights[i];
    }
    return sum / 1000;
}

// Sets the face's size for the font request and returns the cell metrics in pixels.
VerticalMetrics SetSize(FT_Face face, const FontSpec& font) {
    const double unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    double winAscent = face->ascender;
    // FreeType gives the descender as negative below the baseline; here it becomes a positive
    // distance.
    double winDescent = -face->descender;
    double averageWidth = AverageWidth(face);
    // FreeType marks an absent OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
        if (averageWidth <= 0 && os2->xAvgCharWidth > 0) averageWidth = os2->xAvgCharWidth;
    }
    double em = 0;
    VerticalMetrics metrics;
    if (font.cellHeight > 0) {
        // With 2048 units per em, ascent 1854 and descent 434, a cell height of 20 gives an em of
        // 20 * 2048 / 2288 = 17.9 pixels and an ascent of 16.2, rounded to 16.
        em = font.cellHeight * unitsPerEm / (winAscent + winDescent);
        metrics.height = font.cellHeight;
        metrics.ascent = static_cast<int>(std::lround(font.cellHeight * winAscent / (winAscent + winDescent)));
    } else {
        // With the same font an em height of 16 gives ascent 14 and descent 3, so the cell is 17
        // rows high.
        em = std::max(1, font.emHeight);
        metrics.ascent = static_cast<int>(std::lround(winAscent * em / unitsPerEm));
        metrics.height = metrics.ascent + static_cast<int>(std::lround(winDescent * em / unitsPerEm));
    }
    // Only the horizontal size follows the width request: 8 pixels with an average of 1024 units
    // of 2048 gives an em 16 pixels wide, whatever its height.
    const double emWidth =
        font.averageWidth > 0 && averageWidth > 0 ? font.averageWidth * unitsPerEm / averageWidth : em;
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so 17.9 pixels become 1146.
    FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emWidth * 64)),
                     static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    return metrics;
}

void Blend(TextBitmap& out, int x, int y, uint8_t value) {
    // Glyphs can reach outside their advance or the cell; those pixels are cut off.
    if (x < 0 || y < 0 || x >= out.width || y >= out.height) return;
    uint8_t& cell = out.coverage[static_cast<size_t>(y) * out.width + x];
    // Where neighbouring glyphs overlap the stronger coverage wins, so a sum can't overflow the
    // byte.
    cell = std::max(cell, value);
}

// Lays the text out and draws it with FreeType.
TextBitmap Render(FT_Face face, std::u32string_view text, const FontSpec& font, TextRendering rendering) {
    TextBitmap bitmap;
    // Must come before any glyph is loaded: the face still has the size of whichever request used
    // it last.
    const VerticalMetrics metrics = SetSize(face, font);
    const FT_Int32 loadFlags = rendering == TextRendering::Monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;

    // First pass measures the advances, the second draws.
    FT_Pos advance = 0;
    for (char32_t c : text)
        if (FT_Load_Char(face, c, loadFlags) == 0) advance += face->glyph->advance.x;
    // Advances are in 1/64 pixel and are rounded up: 643 gives (643 + 63) / 64 = 11 columns.
    bitmap.width = static_cast<int>((advance + 63) / 64);
    bitmap.height = metrics.height;
    bitmap.ascent = metrics.ascent;
    bitmap.coverage.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 0);

    const FT_Render_Mode renderMode =
        rendering == TextRendering::Monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    FT_Pos pen = 0;
    for (char32_t c : text) {
        // Skipped here as in the measuring pass, so pen and width stay in step.
        if (FT_Load_Char(face, c, loadFlags) != 0) continue;
        FT_GlyphSlot glyph = face->glyph;
        if (FT_Render_Glyph(glyph, renderMode) == 0) {
            const FT_Bitmap& b = glyph->bitmap;
            const int left = static_cast<int>(pen / 64) + glyph->bitmap_left;
            // bitmap_top counts upwards from the baseline: with ascent 16 and bitmap_top 12 the
            // glyph starts at row 4.
            const int top = metrics.ascent - glyph->bitmap_top;
            for (unsigned row = 0; row < b.rows; ++row) {
                const unsigned char* line = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
                for (unsigned col = 0; col < b.width; ++col) {
                    // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit:
                    // column 10 is bit 5 of byte 1. Other rows hold a byte per pixel.
                    const uint8_t value = b.pixel_mode == FT_PIXEL_MODE_MONO
                                              ? ((line[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0)
                                              : line[col];
                    if (value) Blend(bitmap, left + static_cast<int>(col), top + static_cast<int>(row), value);
                }
            }
        }
        // Outside the rendering check, so a glyph that can't be drawn still leaves its gap.
        pen += glyph->advance.x;
    }
    return bitmap;
}

}  // namespace

TextBitmap RenderText(std::u32string_view text, const FontSpec& font, TextRendering rendering) {
    FontCache& fonts = Fonts();
    std::lock_guard lock(fonts.Lock());
    if (const TextBitmap* kept = fonts.Rendered().Find(text, font, rendering)) return *kept;
    FT_Face face = fonts.Face(font.family, font.weight);
    // Not kept among the bitmaps; the face cache already remembers the failure.
    if (!face) return {};
    TextBitmap bitmap = Render(face, text, font, rendering);
    fonts.Rendered().Keep(text, font, rendering, bitmap);
    return bitmap;
}

std::u32string CodePointsOf(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high unit followed by a low one forms a pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. The length test keeps a high unit at the end from reading past the text.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out += U'\uFFFD';
        } else {
            out += unit;
        }
    }
    return out;
}
