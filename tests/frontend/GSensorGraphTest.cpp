// The G-sensor graph: samples to points, the cursor index and the band, the
// two ways of drawing the curves, and a recording without G-sensor data.
#include "frontend/GSensorGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 200;

// `count` samples, one every `step` frames from frame `first`; X of sample
// k is 64 × (k mod 16), so point k's X is k mod 16 pixels.
std::vector<GSensorPoint> Samples(int count, int step = 3, int first = 0) {
    std::vector<GSensorPoint> samples;
    for (int k = 0; k < count; ++k)
        samples.push_back({static_cast<uint16_t>(first + k * step), static_cast<int16_t>(64 * (k % 16)), 128, -64});
    return samples;
}

GSensorSummary SummaryOf(size_t samples) { return {static_cast<uint32_t>(samples * 8), {0, 0, 0}}; }

// A graph in a 640 × 200 window that has been given `samples`.
GSensorGraph GraphOf(const std::vector<GSensorPoint>& samples) {
    GSensorGraph graph;
    graph.SetWindowSize(kWidth, kHeight);
    graph.SetSummary(SummaryOf(samples.size()));
    graph.SetSamples(samples);
    graph.ApplySamples();
    return graph;
}

std::vector<std::string> BandStrings(const GSensorPicture& picture) {
    std::vector<std::string> texts;
    for (const BandText& text : picture.band) texts.push_back(text.text);
    return texts;
}

TEST(GSensorGraphTest, SamplesBecomeClampedPixels) {
    struct Case {
        int16_t value;
        double pixels;
    };
    const Case cases[] = {{0, 0},     {32, 0.5},    {64, 1},    {-64, -1},    {1023, 15.984375},
                          {1024, 16}, {-1024, -16}, {1100, 16}, {-2000, -16}, {32767, 16}};
    for (const Case& c : cases) {
        const GraphPoint point = ToGraphPoint({7, c.value, c.value, c.value});
        EXPECT_EQ(point, (GraphPoint{c.pixels, c.pixels, c.pixels, 7})) << c.value;
    }
}

TEST(GSensorGraphTest, PendingCountFromTheSummary) {
    struct Case {
        uint32_t length;
        int pending;
    };
    const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {12, 1}, {800, 100}, {8500 * 8, 8500}, {9000 * 8, 8500}};
    for (const Case& c : cases) {
        GSensorGraph graph;
        graph.SetSummary({c.length, {1, 2, 3}});
        EXPECT_EQ(graph.PendingCount(), c.pending) << c.length;
    }
}

TEST(GSensorGraphTest, AtMost8500PointsAreKept) {
    const std::vector<GSensorPoint> samples = Samples(9000, 1);
    const GSensorGraph graph = GraphOf(samples);
    ASSERT_EQ(graph.Size(), kGraphPointLimit);
    EXPECT_EQ(graph.Points().back(), ToGraphPoint(samples[8499]));
    EXPECT_DOUBLE_EQ(graph.Scale(), kWidth / 8500.0);
}

TEST(GSensorGraphTest, FewerSamplesThanAnnouncedAreAllThatIsDrawn) {
    GSensorGraph graph;
    graph.SetWindowSize(kWidth, kHeight);
    graph.SetSummary(SummaryOf(10));
    graph.SetSamples(Samples(4));
    graph.ApplySamples();
    EXPECT_EQ(graph.Size(), 4);
    EXPECT_DOUBLE_EQ(graph.Scale(), kWidth / 4.0);

    // A summary whose samples never came draws nothing, not the last graph.
    graph.SetSummary(SummaryOf(10));
    graph.ApplySamples();
    EXPECT_EQ(graph.Size(), 0);
}

TEST(GSensorGraphTest, RecordingWithoutGSensorData) {
    GSensorGraph graph = GraphOf(Samples(100));
    graph.SetPlayPosition(300, 30);
    ASSERT_EQ(graph.Size(), 100);

    graph.SetSummary({0, {0, 0, 0}});
    EXPECT_EQ(graph.Size(), 0);
    EXPECT_EQ(graph.CurrentIndex(), 0);
    EXPECT_DOUBLE_EQ(graph.Scale(), kWidth / 100.0);  // the scale stays
    EXPECT_FALSE(graph.SetPlayPosition(400, 60));
    const GSensorPicture picture = graph.Draw();
    EXPECT_FALSE(picture.cursorX);
    EXPECT_TRUE(picture.segments.empty());
    EXPECT_EQ(picture.band.size(), 9u);

    // Before any samples were applied the scale is unset.
    GSensorGraph fresh;
    fresh.SetSummary({0, {0, 0, 0}});
    EXPECT_DOUBLE_EQ(fresh.Scale(), kGraphUnsetScale);
}

TEST(GSensorGraphTest, OnePointDrawsTheCursorOnly) {
    GSensorGraph graph = GraphOf(Samples(1));
    EXPECT_FALSE(graph.SetPlayPosition(100, 0));
    const GSensorPicture picture = graph.Draw();
    EXPECT_EQ(picture.cursorX, 100);
    EXPECT_TRUE(picture.segments.empty());
}

// Points at frames 0, 3, 6, ... (X of point k is k pixels, k × 0.125 g).
TEST(GSensorGraphTest, PlayPositionMovesTheIndexAndTheBandOnExactFramesOnly) {
    struct Step {
        int64_t frame;
        int index;
        double bandX;  // g
    };
    const Step steps[] = {
        {0, 0, 0},        // on point 0
        {1, 0, 0},        // between: the band stays
        {2, 0, 0},        //
        {3, 1, 0.125},    // on point 1: index and band move to it
        {4, 1, 0.125},    //
        {6, 2, 0.25},     //
        {15, 4, 0.625},   // a jump onto point 5's frame: looked up, band from point 5
        {16, 5, 0.625},   // looked up again
        {20, 6, 0.625},   // a jump between points 6 and 7
        {8, 2, 0.625},    // back, between points 2 and 3
        {9, 3, 0.375},    // on point 3
        {27, 8, 1.125},   // the last point, 9: the index stays one before it
        {28, 8, 1.125},   // past the last point: the index stays
        {500, 8, 1.125},  //
        {4, 1, 1.125},    // back again
    };
    GSensorGraph graph = GraphOf(Samples(10));
    for (const Step& step : steps) {
        EXPECT_TRUE(graph.SetPlayPosition(50, step.frame));
        EXPECT_EQ(graph.CurrentIndex(), step.index) << "frame " << step.frame;
        EXPECT_DOUBLE_EQ(graph.BandValues()[0], step.bandX) << "frame " << step.frame;
    }

    // Before the first point's frame the index goes to 0.
    GSensorGraph late = GraphOf(Samples(10, 3, 5));
    late.SetPlayPosition(50, 15);
    EXPECT_EQ(late.CurrentIndex(), 3);
    late.SetPlayPosition(50, 2);
    EXPECT_EQ(late.CurrentIndex(), 0);
}

TEST(GSensorGraphTest, FullScaleSampleInTheBandAndBelowTheBaseline) {
    const std::vector<GSensorPoint> samples = {{0, 0, 0, 0}, {3, -1024, 512, 0}, {6, 0, 0, 0}};
    GSensorGraph graph = GraphOf(samples);
    graph.SetPlayPosition(50, 3);
    const GSensorPicture picture = graph.Draw();
    const std::vector<std::string> band = {"X :", "-", "2.000G", "Y :", "+", "1.000G", "Z :", "+", "0.000G"};
    EXPECT_EQ(BandStrings(picture), band);
    EXPECT_EQ(picture.baseline, kHeight / 2 + 7);
    // The first segment ends at point 1: X 16 pixels below the baseline.
    ASSERT_FALSE(picture.segments.empty());
    EXPECT_EQ(picture.segments.front().y1,
              (std::array<int, 3>{picture.baseline + 16, picture.baseline - 8, picture.baseline}));
}

TEST(GSensorGraphTest, BandTextPlacesAndColours) {
    const std::vector<BandText> texts = BandTexts({-0.5, 0.25, 0});
    const std::vector<BandText> expected = {
        {20, "X :", kGraphAxisColours[0]},  {36, "-", kGraphAxisColours[0]},  {42, "0.500G", kGraphAxisColours[0]},
        {120, "Y :", kGraphAxisColours[1]}, {136, "+", kGraphAxisColours[1]}, {142, "0.250G", kGraphAxisColours[1]},
        {220, "Z :", kGraphAxisColours[2]}, {236, "+", kGraphAxisColours[2]}, {242, "0.000G", kGraphAxisColours[2]},
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(ToRgb(kGraphAxisColours[0]), (Rgb{255, 0, 0}));
    EXPECT_EQ(ToRgb(kGraphAxisColours[2]), (Rgb{128, 128, 255}));
    EXPECT_EQ(ToRgb(kGraphCursorColour), (Rgb{255, 255, 0}));
}

TEST(GSensorGraphTest, BackgroundColourResetsTheBand) {
    GSensorGraph graph = GraphOf(Samples(10));
    graph.SetPlayPosition(50, 9);
    ASSERT_NE(graph.BandValues()[0], 0);
    graph.SetBackgroundColour(ColorRef{0x282014});
    const GSensorPicture picture = graph.Draw();
    EXPECT_EQ(picture.background, ColorRef{0x282014});
    EXPECT_EQ(BandStrings(picture),
              (std::vector<std::string>{"X :", "+", "0.000G", "Y :", "+", "0.000G", "Z :", "+", "0.000G"}));
    graph.SetBackgroundColour(std::nullopt);
    EXPECT_FALSE(graph.Draw().background);
}

TEST(GSensorGraphTest, HundredSamplesSpanTheWindow) {
    GSensorGraph graph = GraphOf(Samples(100));
    EXPECT_DOUBLE_EQ(graph.Scale(), 6.4);
    EXPECT_FALSE(graph.FollowsCursor());
    graph.SetPlayPosition(10, 0);
    const GSensorPicture picture = graph.Draw();
    const std::vector<CurveSegment>& segments = picture.segments;
    ASSERT_FALSE(segments.empty());
    // Segments ending at x 20 or before are left out, the first one kept
    // starts at 20: point 3 ends at x 19, point 4 at 25.
    EXPECT_EQ(segments.front().x0, kGraphMargin);
    EXPECT_EQ(segments.front().x1, 25);
    EXPECT_EQ(segments.size(), 96u + 1u);
    // The last sample is held level for one step, to x 639.
    const CurveSegment& level = segments.back();
    EXPECT_EQ(level.x0, 633);
    EXPECT_EQ(level.x1, 639);
    EXPECT_EQ(level.y0, level.y1);
    // The picture does not depend on the cursor.
    graph.SetPlayPosition(300, 150);
    EXPECT_EQ(graph.Draw().segments, segments);
}

TEST(GSensorGraphTest, ThousandSamplesFollowTheCursor) {
    GSensorGraph graph = GraphOf(Samples(1000));
    EXPECT_DOUBLE_EQ(graph.Scale(), 0.64);
    EXPECT_TRUE(graph.FollowsCursor());

    graph.SetPlayPosition(200, 301);  // between points 100 and 101
    ASSERT_EQ(graph.CurrentIndex(), 100);
    const std::vector<CurveSegment> first = graph.Draw().segments;
    // Point 100 stands at the cursor, 3 pixels a sample on either side.
    const auto from = std::find_if(first.begin(), first.end(), [](const CurveSegment& s) { return s.x0 == 200; });
    ASSERT_NE(from, first.end());
    EXPECT_EQ(from->x1, 203);
    EXPECT_EQ(from->y0[0], graph.Baseline() - 100 % 16);
    EXPECT_EQ(from->y1[0], graph.Baseline() - 101 % 16);
    for (const CurveSegment& segment : first) {
        EXPECT_LE(segment.x1 - segment.x0, 3);
        EXPECT_GE(segment.x0, kGraphMargin);
        EXPECT_LT(segment.x1, kWidth);
    }
    // Forward from x 200 while x + 6 < 640 (145 segments, the last from
    // 632); backward while the right end is beyond 20 (60, the last ending
    // at 23).
    EXPECT_EQ(first.size(), 145u + 60u);

    // The cursor moves on, the index stays: the curves stay.
    graph.SetPlayPosition(201, 302);
    EXPECT_EQ(graph.Draw().segments, first);
    // The index moves: point 101 now stands at the cursor.
    graph.SetPlayPosition(202, 303);
    const std::vector<CurveSegment> next = graph.Draw().segments;
    EXPECT_TRUE(std::any_of(next.begin(), next.end(), [&](const CurveSegment& s) {
        return s.x0 == 202 && s.y0[0] == graph.Baseline() - 101 % 16;
    }));
}

TEST(GSensorGraphTest, BaselineByViewSize) {
    struct Case {
        int viewSize;
        int height;
        int baseline;
    };
    const Case cases[] = {{0, 200, 95}, {1, 200, 107}, {2, 200, 107}, {0, 181, 85}, {2, 181, 97}};
    for (const Case& c : cases) {
        GSensorGraph graph;
        graph.SetWindowSize(kWidth, c.height);
        graph.SetViewSize(c.viewSize);
        EXPECT_EQ(graph.Baseline(), c.baseline) << c.viewSize << " " << c.height;
    }
    EXPECT_EQ(GSensorGraph().ViewSize(), 2);
}

TEST(GSensorGraphTest, CursorXByScreenSize) {
    struct Case {
        int pixel;
        int width;
        int height;
        double x;
    };
    const Case cases[] = {{100, 1024, 768, 58.1}, {0, 1024, 768, 16.1}, {100, 1280, 1024, 110},
                          {100, 1024, 600, 110},  {100, 800, 768, 110}, {0, 1920, 1080, 10}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GSensorCursorX(c.pixel, SkinScreen{{c.width, c.height}}), c.x) << c.width;

    // The graph truncates it; the line is drawn only right of the labels.
    const SkinScreen small{{1024, 768}};
    GSensorGraph graph = GraphOf(Samples(10));
    graph.SetPlayPosition(GSensorCursorX(100, small), 0);
    EXPECT_EQ(graph.Draw().cursorX, 58);
    graph.SetPlayPosition(GSensorCursorX(9, small), 0);
    EXPECT_FALSE(graph.Draw().cursorX);
}

TEST(GSensorGraphTest, BackgroundPictureTiles) {
    const std::vector<TileCopy> tiles = BackgroundTiles(160);
    ASSERT_EQ(tiles.size(), 8u);  // (1280 - 160) / 140
    for (size_t k = 0; k < tiles.size(); ++k) EXPECT_EQ(tiles[k], (TileCopy{160 + static_cast<int>(k) * 140, 20, 140}));
    EXPECT_EQ(BackgroundTiles(100).size(), 14u);  // (1280 - 100) / 80
    EXPECT_TRUE(BackgroundTiles(20).empty());
}

TEST(GSensorGraphTest, ValueTip) {
    GSensorGraph graph;
    EXPECT_FALSE(graph.TipAt(10, 10));
    graph = GraphOf(Samples(10));
    const std::optional<ValueTip> tip = graph.TipAt(13, 40);  // point 2
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, "(13,40)");
    EXPECT_EQ(tip->g, (std::array<double, 3>{0.25, 0.25, -0.125}));
    EXPECT_EQ(tip->lines[0], (ValueTip::Line{"X :+0.250G", ColorRef{0xFF00FF}}));
    EXPECT_EQ(tip->lines[2], (ValueTip::Line{"Z :-0.125G", ColorRef{0xFF8080}}));
    EXPECT_TRUE(graph.TipAt(59, 0));
    EXPECT_FALSE(graph.TipAt(60, 0));
    EXPECT_FALSE(graph.TipAt(-1, 0));
}

// The tip and the band read the same sample as the same g: a full-scale
// sample (-1024, 2 g) is -2.000G in both, not twice that in the tip.
TEST(GSensorGraphTest, ValueTipShowsTheBandsG) {
    const std::vector<GSensorPoint> samples = {{0, 0, 0, 0}, {3, -1024, 512, 64}, {6, 0, 0, 0}};
    GSensorGraph graph = GraphOf(samples);
    graph.SetPlayPosition(50, 3);
    const std::optional<ValueTip> tip = graph.TipAt(6, 0);  // point 1
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->g, graph.BandValues());
    EXPECT_EQ(tip->g, (std::array<double, 3>{-2.0, 1.0, 0.125}));
    EXPECT_EQ(tip->lines[0].text, "X :-2.000G");
}

}  // namespace
