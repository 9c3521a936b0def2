/*
 * Turns a frame's time and GPS sample into the short texts burned into a clip, and works out where
 * they stand. FrameFixes reads a recording's GPS block once and then picks the sample for a frame;
 * ClipOverlayPieces writes time and sample as texts, and ClipOverlayLines packs these into placed
 * lines. The caller carries each result to the next step. Text is rendered here only to measure
 * its width.
 */
#include "export/ClipOverlay.h"

#include "VideoCtx/COverlayController.h"
#include "VideoCtx/DateStamp.h"
#include "VideoCtx/TextRasterizer.h"
#include "export/ExportText.h"
#include "playback/RecordingSideData.h"

#include <cmath>

namespace {

constexpr uint32_t kFixLastsFrames = 60;
constexpr int kMarginX = 8;
constexpr int kMarginBottom = 4;
constexpr int kFieldRateMarginBottom = 38;
constexpr int kLineGap = 2;

std::string Coordinate(double degrees, char positive, char negative) {
    // The letter carries the sign, so the number is written without one: -25.0415 with 'N' and 'S'
    // gives "S25.04150".
    std::string text(1, degrees < 0 ? negative : positive);
    text += FixedText(std::fabs(degrees), 5);
    return text;
}

}  // namespace

std::vector<std::u16string> ClipOverlayPieces(int64_t seconds, const std::optional<GpsValEntry>& fix) {
    std::vector<std::u16string> pieces{LocalTimeText(seconds, "%Y/%m/%d %H:%M:%S")};
    if (!fix) return pieces;
    const std::string speed = std::to_string(std::lround(fix->speed)) + " km/h";
    const std::string position = Coordinate(fix->latitude, 'N', 'S') + " " + Coordinate(fix->longitude, 'E', 'W');
    pieces.emplace_back(speed.begin(), speed.end());
    pieces.emplace_back(position.begin(), position.end());
    return pieces;
}

int ClipOverlayStyle(int height) {
    if (height < 400) return 0;
    return height < 600 ? 1 : 4;
}

std::vector<OverlayLine> ClipOverlayLines(const std::vector<std::u16string>& pieces, int width, int height,
                                          bool fieldRate) {
    const FontSpec font = OverlayFont(ClipOverlayStyle(height));
    const auto fits = [&](const std::u16string& text) {
        // The margin is kept on both sides: on a picture 640 wide a line may take up to 624
        // pixels.
        return RenderText(CodePointsOf(text), font, TextRendering::Monochrome).width <= width - 2 * kMarginX;
    };
    std::vector<std::u16string> texts;
    for (const std::u16string& piece : pieces) {
        // The first piece is taken without a test, so a piece too wide for the picture still gets
        // a line.
        if (!texts.empty() && fits(texts.back() + u"  " + piece))
            texts.back() += u"  " + piece;
        else
            texts.push_back(piece);
    }
    std::vector<OverlayLine> lines;
    const int bottom = height - (fieldRate ? kFieldRateMarginBottom : kMarginBottom);
    const int step = font.cellHeight + kLineGap;
    // Lines are counted up from the bottom, so the last one keeps its place however many stand
    // above it. At 480 lines with 20-pixel cells, bottom is 476: the last line starts at 456, the
    // one before it at 434.
    for (size_t k = 0; k < texts.size(); ++k)
        lines.push_back({texts[k], kMarginX, bottom - font.cellHeight - static_cast<int>(texts.size() - 1 - k) * step});
    return lines;
}

FrameFixes::FrameFixes(std::span<const uint8_t> block) {
    GpsValEntry scratch;
    AppendGpsEntries(block, GpsRules::Playback, scratch, entries_);
    // At uses one index for both lists, so fixed_ must hold one flag per entry, in the same order.
    for (size_t at = 0; at + 32 <= block.size(); at += 32) {
        const uint8_t status = block[at + 2];
        fixed_.push_back(status == 'A' || status == 'B' || status == 'C');
    }
}

std::optional<GpsValEntry> FrameFixes::At(uint32_t frame) const {
    // The last sample (in sample order) whose frame is not above this one.
    std::optional<size_t> found;
    // The scan runs to the end, as it does not rely on the frame numbers rising.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (static_cast<uint32_t>(entries_[i].timeKey) <= frame) found = i;
    if (!found || !fixed_[*found]) return std::nullopt;
    // Only the last sample runs out; an earlier one holds until the next takes over. With the last
    // sample at frame 300, frame 360 still shows it and 361 does not.
    if (*found + 1 == entries_.size() && frame > static_cast<uint32_t>(entries_[*found].timeKey) + kFixLastsFrames)
        return std::nullopt;
    return entries_[*found];
}
