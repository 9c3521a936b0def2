/*
 * Paints a frame's number and channel as a band of black and white cells and reads them back.
 * Painter and reader share bandOf(), cellLeft() and cellsOf(), so a change of layout or bit order
 * in these reaches both sides. The reader measures the cells, judges them against the two
 * reference cells, and accepts the decoded identity only if encoding it again gives the same
 * cells.
 */
#include "mkcard/FrameCode.h"

#include <cstdlib>

namespace mkcard {
namespace {

constexpr int kCells = 24;
constexpr int kNumberBits = 20;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;

struct Band {
    int top;
    int bottom;
};

// The bottom row is exclusive: a height of 480 gives rows 30 to 89.
Band bandOf(int height) { return {height / 16, height * 3 / 16}; }

// Cell 24 yields the width itself, so the last cell ends at the picture's edge and neighbours meet
// without a gap. At width 640 cells 1 and 2 start at columns 26 and 53.
int cellLeft(int width, int cell) { return static_cast<int>(static_cast<int64_t>(width) * cell / kCells); }

// The 24 cell values (true = white) of an identity.
std::vector<bool> cellsOf(FrameIdentity identity) {
    std::vector<bool> cells(kCells, false);
    cells[0] = true;
    cells[1] = false;
    cells[2] = identity.channel == 2;
    // Bit 19 goes to cell 3 and bit 0 to cell 22, so number 5 whitens cells 20 and 22. Higher bits
    // are dropped.
    for (int b = 0; b < kNumberBits; ++b) cells[3 + b] = ((identity.number >> (kNumberBits - 1 - b)) & 1) != 0;
    int ones = 0;
    for (int c = 2; c < 3 + kNumberBits; ++c) ones += cells[c] ? 1 : 0;
    // Number 5 on channel 1 has two ones, an even count, so its check cell is white.
    cells[kCells - 1] = ones % 2 == 0;
    return cells;
}

// Mean luma of the middle half of a cell (both directions).
int cellMean(const LumaView& p, int cell, Band band) {
    const int left = cellLeft(p.width, cell);
    const int right = cellLeft(p.width, cell + 1);
    // A quarter is left out on each side because compression and scaling blur the borders between
    // cells.
    const int x0 = left + (right - left) / 4;
    const int x1 = right - (right - left) / 4;
    const int y0 = band.top + (band.bottom - band.top) / 4;
    const int y1 = band.bottom - (band.bottom - band.top) / 4;
    int64_t sum = 0;
    int64_t count = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = p.data + static_cast<ptrdiff_t>(y) * p.linesize;
        for (int x = x0; x < x1; ++x) sum += row[x];
        count += x1 - x0;
    }
    return count > 0 ? static_cast<int>(sum / count) : -1;
}

}  // namespace

void paintFrameCode(uint8_t* luma, int linesize, int width, int height, FrameIdentity identity) {
    const Band band = bandOf(height);
    const auto cells = cellsOf(identity);
    for (int y = band.top; y < band.bottom; ++y) {
        uint8_t* row = luma + static_cast<ptrdiff_t>(y) * linesize;
        for (int c = 0; c < kCells; ++c) {
            const uint8_t value = cells[c] ? kWhite : kBlack;
            for (int x = cellLeft(width, c); x < cellLeft(width, c + 1); ++x) row[x] = value;
        }
    }
}

std::optional<FrameIdentity> readFrameCode(const LumaView& picture) {
    // Each cell's middle half must be at least a few pixels wide and high.
    if (picture.data == nullptr || picture.width < kCells * 4 || picture.height < 32) return std::nullopt;
    const Band band = bandOf(picture.height);
    int means[kCells];
    for (int c = 0; c < kCells; ++c) means[c] = cellMean(picture, c, band);
    const int white = means[0];
    const int black = means[1];
    // Painted cells differ by 219; less than 100 is taken as no code. This also turns away
    // pictures whose first cell is darker than the second.
    if (white - black < 100) return std::nullopt;
    const int threshold = (white + black) / 2;
    // Cells near the middle are refused rather than guessed. With references 235 and 16 the
    // threshold is 125 and the margin 54, so a mean from 72 to 178 fails the whole read.
    const int margin = (white - black) / 4;
    std::vector<bool> cells(kCells);
    for (int c = 0; c < kCells; ++c) {
        if (std::abs(means[c] - threshold) < margin) return std::nullopt;
        cells[c] = means[c] > threshold;
    }
    FrameIdentity identity;
    identity.channel = cells[2] ? 2 : 1;
    for (int b = 0; b < kNumberBits; ++b) identity.number = identity.number << 1 | (cells[3 + b] ? 1u : 0u);
    // Encoding again tests the check cell without a second parity routine.
    if (cellsOf(identity) != cells) return std::nullopt;
    return identity;
}

std::vector<std::optional<FrameIdentity>> readFrameCodes(const LumaView& picture, int channels) {
    std::vector<std::optional<FrameIdentity>> out;
    if (channels < 1) return out;
    // Leftover columns of an uneven division are ignored. The position in the result comes from
    // the layout, while the channel inside each entry is the one read from the picture; the two
    // are not compared.
    const int w = picture.width / channels;
    for (int c = 0; c < channels; ++c) out.push_back(readFrameCode(picture.columns(c * w, w)));
    return out;
}

}  // namespace mkcard
