/*
 * Turns acceleration samples into texts, tiles and line segments that a window can paint. Samples
 * pass through three steps in this order: SetSummary sets how many to expect, SetSamples converts
 * that many into received_, and ApplySamples copies them to graph_ and fixes the scale.
 * SetPlayPosition then moves the index, cursor and band along graph_, and Draw and TipAt read the
 * result.
 */
#include "frontend/GSensorGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPixelsPerUnit = 1.0 / 64;  // a sample of ±1024 is ±16 graph pixels
constexpr double kGraphLimit = 16;
// Graph pixels to g: a sample of 512 (1 g) is 8 graph pixels. The band and
// the value tip both show g.
constexpr double kPixelsToG = 0.125;
constexpr int kTipPixelsPerPoint = 6;
constexpr double kWholeRecordingScale = 3;
constexpr int kFollowStep = 3;
constexpr int kSummarySampleSize = 8;

constexpr int kBandLabelX[3] = {20, 120, 220};
constexpr int kBandSignOffset = 16;
constexpr int kBandValueOffset = 22;
constexpr const char* kAxisLabels[3] = {"X :", "Y :", "Z :"};
constexpr ColorRef kTipColours[3] = {ColorRef{0xFF00FF}, ColorRef{0x00FF00}, ColorRef{0xFF8080}};

// A sample of 512 gives 8 graph pixels; one of 2000 would give 31.25 and is cut to 16.
double GraphAxis(int16_t value) { return std::clamp(value * kPixelsPerUnit, -kGraphLimit, kGraphLimit); }

std::array<double, 3> Axes(const GraphPoint& point, double factor) {
    return {point.x * factor, point.y * factor, point.z * factor};
}

}  // namespace

GraphPoint ToGraphPoint(const GSensorPoint& sample) {
    return {GraphAxis(sample.x), GraphAxis(sample.y), GraphAxis(sample.z), sample.key};
}

double GSensorCursorX(int sliderPixel, const SkinScreen& screen) {
    if (screen.Is1024x768()) return sliderPixel * 0.42 + 16.1;
    return sliderPixel + 10;
}

std::string GSign(double g) { return g >= 0 ? "+" : "-"; }

std::string GMagnitudeText(double g) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%s", std::fabs(g), "G");
    return text;
}

std::vector<BandText> BandTexts(const std::array<double, 3>& g) {
    std::vector<BandText> texts;
    for (size_t axis = 0; axis < 3; ++axis) {
        const int x = kBandLabelX[axis];
        const ColorRef colour = kGraphAxisColours[axis];
        texts.push_back({x, kAxisLabels[axis], colour});
        texts.push_back({x + kBandSignOffset, GSign(g[axis]), colour});
        texts.push_back({x + kBandValueOffset, GMagnitudeText(g[axis]), colour});
    }
    return texts;
}

// A picture 160 wide has a step of 140 and (1280 - 160) / 140 = 8 copies, at x 160, 300 and so on
// to 1140, which end exactly at 1280. A picture no wider than the margin has no columns to repeat,
// and leaving early also avoids a division by zero.
std::vector<TileCopy> BackgroundTiles(int pictureWidth) {
    std::vector<TileCopy> tiles;
    const int step = pictureWidth - kGraphMargin;
    if (step <= 0) return tiles;
    const int count = (kGraphPictureWidth - pictureWidth) / step;
    for (int k = 0; k < count; ++k) tiles.push_back({pictureWidth + k * step, kGraphMargin, step});
    return tiles;
}

void GSensorGraph::SetWindowSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void GSensorGraph::SetBackgroundColour(std::optional<ColorRef> colour) {
    background_ = colour;
    band_ = {};
}

void GSensorGraph::SetSummary(const GSensorSummary& summary) {
    // The division drops an incomplete last sample: a length of 20 gives 2.
    pending_ = static_cast<int>(std::min<uint32_t>(summary.length / kSummarySampleSize, kGraphPointLimit));
    received_.clear();
    current_ = 0;
    // With any other length the old curves stay in graph_ until ApplySamples is called.
    if (summary.length == 0) ApplySamples();
}

void GSensorGraph::SetSamples(std::span<const GSensorPoint> samples) {
    const size_t count = std::min(static_cast<size_t>(pending_), samples.size());
    received_.clear();
    for (size_t k = 0; k < count; ++k) received_.push_back(ToGraphPoint(samples[k]));
    pending_ = static_cast<int>(count);
}

// Copies received_ and leaves it filled, so a later call, as after a view size change, fits the
// same samples to the new width.
void GSensorGraph::ApplySamples() {
    const size_t size = std::min(static_cast<size_t>(pending_), received_.size());
    graph_.assign(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(size));
    // The inner max keeps the upper bound at 0 for an empty graph, because clamp needs a range
    // that is not reversed.
    current_ = std::clamp(current_, 0, std::max(Size() - 1, 0));
    // Without points the division below would be by zero, so the old scale stays.
    if (size < 1) return;
    scale_ = static_cast<double>(width_) / static_cast<double>(size);
}

// Both ends count as inside, so a frame that equals a middle point's frame can match the interval
// before it and the one after it.
bool GSensorGraph::Between(int index, int64_t frame) const {
    return index + 1 < Size() && Frame(index) <= frame && frame <= Frame(index + 1);
}

bool GSensorGraph::SetPlayPosition(double cursorX, int64_t frame) {
    // Stored ahead of the early return, so the cursor moves even when there are too few points for
    // curves.
    cursorX_ = static_cast<int>(cursorX);
    const int size = Size();
    if (size < 2) return false;
    if (frame < Frame(0)) {
        current_ = 0;
        return true;
    }
    const int i = current_;
    if (Between(i, frame)) {
        // Steps on when the next point is reached, but at most to the last point but one, so that
        // the index still has a successor.
        if (i < size - 2 && frame == Frame(i + 1)) current_ = i + 1;
    } else if (frame <= Frame(size - 1)) {
        // Past the last point the index stays; otherwise it is looked up.
        current_ = size - 1;
        // The first match wins. With frames 0, 10, 20, 30 and frame 20 the index becomes 1, not 2,
        // which is why the band lookup below also tries the point after the index.
        for (int k = 0; k + 1 < size; ++k) {
            if (Between(k, frame)) {
                current_ = k;
                break;
            }
        }
    }
    // The band shows the sample whose frame is on screen.
    for (const int k : {current_, current_ + 1}) {
        if (k < size && Frame(k) == frame) {
            band_ = Axes(graph_[static_cast<size_t>(k)], kPixelsToG);
            break;
        }
    }
    return true;
}

int GSensorGraph::Baseline() const { return viewSize_ == 0 ? height_ / 2 - 5 : height_ / 2 + 7; }

// Screen y grows downwards, so values are subtracted: with baseline 100 a value of 8 lies at y 92.
// Steps that end within the label columns are dropped; one that crosses their edge starts at x 20
// and keeps the y values of its points.
void GSensorGraph::AddSegment(std::vector<CurveSegment>& out, int x0, int from, int x1, int to, int baseline) const {
    if (x1 <= kGraphMargin) return;
    const auto ys = [&](int index) {
        const std::array<double, 3> v = Axes(graph_[static_cast<size_t>(index)], 1.0);
        std::array<int, 3> y{};
        for (size_t axis = 0; axis < 3; ++axis) y[axis] = static_cast<int>(baseline - v[axis]);
        return y;
    };
    out.push_back({std::max(x0, kGraphMargin), x1, ys(from), ys(to)});
}

void GSensorGraph::WholeRecording(std::vector<CurveSegment>& out, int baseline) const {
    // Each x is computed from the index, not added up, so rounding errors do not grow: a scale of
    // 3.5 gives 0, 3, 7, 10.
    const auto x = [&](int u) { return static_cast<int>(std::floor(u * scale_)); };
    const int last = Size() - 1;
    for (int u = 1; u <= last; ++u) AddSegment(out, x(u - 1), u - 1, x(u), u, baseline);
    const int end = x(last);
    // The last point has no successor; a level step gives it its own share of the width.
    AddSegment(out, end, last, static_cast<int>(std::floor(end + scale_)), last, baseline);
}

void GSensorGraph::FollowingCursor(std::vector<CurveSegment>& out, int baseline) {
    // The anchor moves only with the index, so cursor moves between two samples do not shift the
    // curves.
    if (current_ != anchorIndex_) {
        anchorIndex_ = current_;
        anchorX_ = cursorX_;
    }
    for (int x0 = anchorX_, k = current_; x0 + 2 * kFollowStep < width_ && k < Size() - 1; x0 += kFollowStep, ++k)
        AddSegment(out, x0, k, x0 + kFollowStep, k + 1, baseline);
    // Walks back from the anchor, yet each segment still runs from the earlier point to the later
    // one. AddSegment drops those that fall in the label columns.
    for (int x1 = anchorX_, k = current_; x1 >= 2 * kFollowStep + 1 && k > 0; x1 -= kFollowStep, --k)
        AddSegment(out, x1 - kFollowStep, k - 1, x1, k, baseline);
}

GSensorPicture GSensorGraph::Draw() {
    GSensorPicture picture;
    picture.background = background_;
    picture.band = BandTexts(band_);
    picture.baseline = Baseline();
    if (Size() != 0 && cursorX_ > kGraphMargin) picture.cursorX = cursorX_;
    if (Size() < 2) return picture;
    // A window 1200 wide with 300 points has scale 4 and shows the whole recording; with 600
    // points the scale is 2 and the curves follow the cursor.
    if (scale_ >= kWholeRecordingScale) {
        WholeRecording(picture.segments, picture.baseline);
    } else {
        FollowingCursor(picture.segments, picture.baseline);
    }
    return picture;
}

std::optional<ValueTip> GSensorGraph::TipAt(int x, int y) const {
    // The sign is tested first because integer division rounds towards zero: x = -5 would
    // otherwise pass as point 0. An x of 14 reads point 2; y appears only in the text.
    if (x < 0 || x / kTipPixelsPerPoint >= Size()) return std::nullopt;
    ValueTip tip;
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", x, y);
    tip.text = text;
    tip.g = Axes(graph_[static_cast<size_t>(x / kTipPixelsPerPoint)], kPixelsToG);
    for (size_t axis = 0; axis < 3; ++axis)
        tip.lines[axis] = {kAxisLabels[axis] + GSign(tip.g[axis]) + GMagnitudeText(tip.g[axis]), kTipColours[axis]};
    return tip;
}
