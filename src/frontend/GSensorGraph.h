// The G-sensor window's graph: the X, Y and Z acceleration curves of the
// recording that is open, a cursor at the playing position and a band of
// text above the graph with the values of the sample under the cursor.
//
// The window feeds the model what the main window gives it (summary,
// samples, play position, view size, background colour) and its own size,
// and paints what Draw() returns, in this order:
//   1. fill the window with the background colour (system button face when
//      it is unset), the band (0, 0)-(1280, 15) included;
//   2. the band texts at y 0, each at its x in its colour (Arial 8 pt);
//   3. the background picture (160 x 35: labels 2G / 0G / -2G and the axis
//      in its first 20 columns, grid lines to the right) whole at (0, 15),
//      then its columns from 20 on once for every BackgroundTiles entry;
//   4. the cursor: a 1-pixel yellow line from (cursor x, 50) to (x, 15);
//   5. every segment as three 1-pixel lines, X red, Y green, Z light blue,
//      combined with the picture by OR (merge pen).
// Picture coordinates run over a 1280-pixel-wide picture from which the
// window shows its own width.
//
// Samples. A sample {frame, X, Y, Z} (already scaled by the axis gains and
// limited to -1024 ... 1024) becomes a graph point in pixels: each axis ÷ 64,
// limited to -16 ... 16; shown in the band as the point × 0.125 in g (the
// sample ÷ 512). The graph holds at most 8 500 points: a summary announcing
// more keeps the first 8 500.
//
// Two ways to draw. With the scale (window width ÷ points, fixed when the
// samples are applied) of 3 pixels or more, the whole recording spans the
// window. Below that the curves follow the cursor at 3 pixels a sample: the
// point at the current index stands at an anchor x (the cursor x when the
// index last changed), earlier points to the left, later ones to the right;
// while the index stays, the curves stay.
//
// Messages: UM_GSENSOR_INFO SetSummary, UM_GSENSOR_DATA SetSamples,
// UM_PLAY_REDRAW ApplySamples, UM_PLAY_POS SetPlayPosition (cursor x from
// GSensorCursorX); UM_GSENSOR_MARK changes nothing. All calls come from the
// window's thread.
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/SkinRecord.h"
#include "playback/RecordingSideData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kGraphPointLimit = 8500;
inline constexpr int kGraphPictureWidth = 1280;
inline constexpr int kGraphBandHeight = 15;
inline constexpr int kGraphMargin = 20;  // the labels and the axis of the background picture
inline constexpr int kGraphCursorBottom = 50;
inline constexpr double kGraphUnsetScale = 65535.0;

// Pens of the X, Y and Z curves and band texts, and of the cursor.
// X red (255, 0, 0), Y green (0, 255, 0), Z light blue (128, 128, 255);
// the cursor yellow (255, 255, 0).
inline constexpr std::array<ColorRef, 3> kGraphAxisColours = {ColorRef{0x0000FF}, ColorRef{0x00FF00},
                                                              ColorRef{0xFF8080}};
inline constexpr ColorRef kGraphCursorColour{0x00FFFF};

// One sample as the graph keeps it: axes in graph pixels (-16 ... 16).
struct GraphPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    uint16_t frame = 0;
    bool operator==(const GraphPoint&) const = default;
};

GraphPoint ToGraphPoint(const GSensorPoint& sample);

// The G-sensor cursor's x for the position slider's thumb at `sliderPixel`:
// pixel × 0.42 + 16.1 on a 1024 × 768 screen, pixel + 10 on any other.
double GSensorCursorX(int sliderPixel, const SkinScreen& screen);

// "+" for a value >= 0, else "-", then "%.3fG" of its magnitude: -0.5 gives
// "-" and "0.500G".
std::string GSign(double g);
std::string GMagnitudeText(double g);

// A text at (x, 0) of the band.
struct BandText {
    int x = 0;
    std::string text;
    ColorRef colour;
    bool operator==(const BandText&) const = default;
};

// The band for values in g: "X :" at 20, the sign at 36, the magnitude at
// 42 in red; Y the same from 120 in green; Z from 220 in light blue.
std::vector<BandText> BandTexts(const std::array<double, 3>& g);

// Copies of the background picture's columns from 20 on, each w - 20 wide:
// (1280 - w) ÷ (w - 20) of them, the first at x = w, each next w - 20 further.
struct TileCopy {
    int x = 0;
    int sourceX = 0;
    int width = 0;
    bool operator==(const TileCopy&) const = default;
};
std::vector<TileCopy> BackgroundTiles(int pictureWidth);

// One step of the curves: from (x0, y0[axis]) to (x1, y1[axis]) for X, Y, Z.
struct CurveSegment {
    int x0 = 0;
    int x1 = 0;
    std::array<int, 3> y0{};
    std::array<int, 3> y1{};
    bool operator==(const CurveSegment&) const = default;
};

struct GSensorPicture {
    std::optional<ColorRef> background;  // unset: the system button-face colour
    std::vector<BandText> band;
    int baseline = 0;
    std::optional<int> cursorX;  // the cursor line, when there is one
    std::vector<CurveSegment> segments;
};

// The value tip for a mouse position: the text "(x,y)" and three lines
// "X :+0.500G" ... in the tip's colours (X 0xFF00FF, Y 0x00FF00, Z 0xFF8080).
struct ValueTip {
    struct Line {
        std::string text;
        ColorRef colour;
        bool operator==(const Line&) const = default;
    };
    std::string text;
    std::array<double, 3> g{};
    std::array<Line, 3> lines;
};

class GSensorGraph {
public:
    GSensorGraph() = default;

    // --- inputs ---------------------------------------------------------
    // The window's client size; the scale takes the width at ApplySamples.
    void SetWindowSize(int width, int height);
    // Unset = the system button-face colour. Resets the band to 0 for all
    // three axes.
    void SetBackgroundColour(std::optional<ColorRef> colour);
    // UM_GSENSOR_INFO: pending count := whole 8-byte samples of the length
    // (at most 8 500); current index := 0; samples converted before are
    // forgotten. A length of 0 (no G-sensor data) applies at once, which
    // clears the graph.
    void SetSummary(const GSensorSummary& summary);
    // UM_GSENSOR_DATA: converts the pending count of samples (fewer when
    // fewer came; the pending count then shrinks to what came).
    void SetSamples(std::span<const GSensorPoint> samples);
    // UM_PLAY_REDRAW, and after a view size change: the converted samples
    // become the graph; scale := window width ÷ their number. Without
    // samples the graph is cleared and the scale stays.
    void ApplySamples();
    // UM_PLAY_POS with the cursor x of GSensorCursorX. Moves the current
    // index to the point at or before `frame` (0 before the first point; it
    // stays past the last one) and, when `frame` is exactly the frame of the
    // point at or after the index, puts that point's values into the band;
    // between two points' frames the band stays. False when nothing needs
    // repainting (fewer than 2 points).
    bool SetPlayPosition(double cursorX, int64_t frame);
    // The main window's view size 0, 1 or 2 (2 until set).
    void SetViewSize(int viewSize) { viewSize_ = viewSize; }

    // --- what the window paints -----------------------------------------
    // Remembers the anchor of the curves that follow the cursor, so it is
    // called once for each paint.
    GSensorPicture Draw();
    // The tip for a mouse move to (x, y): the values of point x ÷ 6 in g,
    // the same g the band shows for that point (× 0.125); none without
    // applied samples or past the last point.
    std::optional<ValueTip> TipAt(int x, int y) const;

    // --- state ------------------------------------------------------------
    int PendingCount() const { return pending_; }
    int Size() const { return static_cast<int>(graph_.size()); }
    const std::vector<GraphPoint>& Points() const { return graph_; }
    int CurrentIndex() const { return current_; }
    double Scale() const { return scale_; }
    int CursorX() const { return cursorX_; }
    int ViewSize() const { return viewSize_; }
    const std::array<double, 3>& BandValues() const { return band_; }
    // y of the value 0: height ÷ 2 + 7, or height ÷ 2 - 5 in view size 0.
    int Baseline() const;
    bool FollowsCursor() const { return scale_ < 3; }

private:
    int Frame(int index) const { return graph_[static_cast<size_t>(index)].frame; }
    bool Between(int index, int64_t frame) const;
    void AddSegment(std::vector<CurveSegment>& out, int x0, int from, int x1, int to, int baseline) const;
    void WholeRecording(std::vector<CurveSegment>& out, int baseline) const;
    void FollowingCursor(std::vector<CurveSegment>& out, int baseline);

    int width_ = 0;
    int height_ = 0;
    std::optional<ColorRef> background_;
    int pending_ = 0;
    std::vector<GraphPoint> received_;
    std::vector<GraphPoint> graph_;
    int current_ = 0;
    double scale_ = kGraphUnsetScale;
    int cursorX_ = 0;
    int viewSize_ = 2;
    std::array<double, 3> band_{};
    // The point at the current index stands at this x while the index stays.
    int anchorIndex_ = 0;
    int anchorX_ = 0;
};
