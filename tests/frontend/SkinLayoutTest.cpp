// The main window's layout: the rectangle of every control for each view
// size on a large screen, a 1024 x 768 screen and a short (600-high) screen,
// with the map and G-sensor windows docked and floating; the window kept on
// the screen; the screen-size rules of the skin record.
#include "frontend/SkinLayout.h"

#include "frontend/SkinControls.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

constexpr LayoutSize kLarge{1920, 1080};
constexpr LayoutSize k1024x768{1024, 768};
constexpr LayoutSize kShort{1024, 600};
// Not at (0, 0), so that the two coordinate systems can't be mixed up unnoticed: controls and
// docked windows are measured from the window's corner, the window itself and floating ones from
// the screen's.
constexpr LayoutPoint kOrigin{100, 50};
constexpr int kSpeaker = -1;  // the speaker icon in the tables: not a control

// One row of a rectangle table: a control's number, or kSpeaker, and where it must be.
struct Expected {
    int id;
    LayoutRect rect;
};

// A layout on `screen` with the window at kOrigin.
struct Window {
    // Init already lays the window out once at its starting view size, so a later At(2) with
    // nothing else changed finds the view as it was.
    explicit Window(LayoutSize screen, SkinRecord record = {}) : skin(record), layout(skin) {
        layout.Init(screen);
        layout.SetWindowOrigin(kOrigin);
    }
    // Just marks the tool window as open. Its place is settled by the next Relayout, so a call to
    // At has to follow before rectangles are checked.
    Window& Open(ToolWindow tool) {
        layout.OpenTool(tool);
        return *this;
    }
    // Changes the view size and runs a full pass, the kind that may also dock or undock the tool
    // windows.
    RelayoutResult At(int viewSize) {
        layout.SetViewSize(viewSize);
        return layout.Relayout(true);
    }

    // Must stay declared before the layout: members are initialised in the order of their
    // declaration, and the layout is constructed from this record.
    SkinRecord skin;
    CObjLayout layout;
};

// Prints the four sides on a mismatch and goes on, so one run shows each control that is out of
// place.
void ExpectRects(const CObjLayout& layout, std::initializer_list<Expected> expected) {
    for (const Expected& entry : expected) {
        SCOPED_TRACE("control " + std::to_string(entry.id));
        const LayoutRect actual = entry.id == kSpeaker ? layout.SpeakerIcon() : layout.Control(entry.id).rect;
        EXPECT_EQ(actual, entry.rect) << actual.left << "," << actual.top << "," << actual.right << ","
                                      << actual.bottom;
    }
}

void ExpectVisibility(const CObjLayout& layout, std::initializer_list<int> ids, Visibility visibility) {
    for (const int id : ids) EXPECT_EQ(layout.Control(id).visibility, visibility) << "control " << id;
}

// Takes a size, while the tables list right and bottom edges: a width of 936 at x = 100 reaches to
// 1036.
LayoutRect Screen(LayoutPoint origin, int width, int height) {
    return LayoutRect::FromSize(origin.x, origin.y, width, height);
}

// The view is 640 x 360 with its corner at (1, 36). The position slider lies directly under it
// from 396 to 407, and the progress bar covers the view's last 20 rows. Bottom buttons of 40
// pixels stand 5 apart, and both speed-unit buttons share one rectangle.
TEST(SkinLayoutTest, SmallViewOnALargeScreen) {
    Window window(kLarge);
    window.At(2);
    const CObjLayout& layout = window.layout;
    EXPECT_EQ(layout.WindowRect(), Screen(kOrigin, 936, 455));
    ExpectRects(layout, {
                            {ctl::kView, {1, 36, 641, 396}},
                            {ctl::kGrid, {641, 36, 933, 407}},
                            {ctl::kProgress, {1, 376, 641, 396}},
                            {ctl::kPositionSlider, {1, 396, 641, 407}},
                            {ctl::kExit, {886, 1, 910, 25}},
                            {ctl::kMinimise, {861, 1, 885, 25}},
                            {ctl::kViewLarge, {608, 20, 632, 36}},
                            {ctl::kViewMedium, {583, 20, 607, 36}},
                            {ctl::kViewSmall, {558, 20, 582, 36}},
                            {ctl::kSlow, {298, 423, 338, 453}},
                            {ctl::kStop, {343, 423, 383, 453}},
                            {ctl::kPlayPause, {388, 423, 428, 453}},
                            {ctl::kFast, {433, 423, 473, 453}},
                            {ctl::kOpen, {16, 423, 56, 453}},
                            {ctl::kSnapshot, {61, 423, 101, 453}},
                            {ctl::kSave, {106, 423, 146, 453}},
                            {ctl::kDelete, {151, 423, 191, 453}},
                            {ctl::kToolBox, {196, 423, 236, 453}},
                            {ctl::kRepeat, {728, 423, 752, 453}},
                            {ctl::kRotation, {752, 423, 776, 453}},
                            {ctl::kKml, {776, 423, 800, 453}},
                            {ctl::kMap, {800, 423, 824, 453}},
                            {ctl::kGSensor, {824, 423, 848, 453}},
                            {ctl::kRepairVideo, {848, 423, 872, 453}},
                            {ctl::kUnlock, {872, 423, 896, 453}},
                            {ctl::kColourAdjust, {896, 423, 920, 453}},
                            {ctl::kUnitMph, {710, 19, 746, 35}},
                            {ctl::kUnitKmh, {710, 19, 746, 35}},
                            {ctl::kVolumeSlider, {560, 430, 660, 443}},
                            {kSpeaker, {540, 429, 556, 445}},
                        });
    // These are set to shown by the layout itself; the list covers the grid and the buttons that
    // depend on the view size or the skin's flags.
    ExpectVisibility(
        layout,
        {ctl::kGrid, ctl::kDelete, ctl::kUnlock, ctl::kGSensor, ctl::kMap, ctl::kViewLarge, ctl::kViewMedium,
         ctl::kViewSmall, ctl::kRepairVideo, ctl::kKml, ctl::kRotation, ctl::kRepeat, ctl::kColourAdjust},
        Visibility::kShown);
    ExpectVisibility(layout, {ctl::kGroupList, ctl::kHiddenStatic, ctl::kDockLeft, ctl::kDockRight},
                     Visibility::kHidden);
    // Shown or hidden by others: the transport and title buttons, the
    // progress bar during a job, the speed-unit buttons by the GPS panel.
    ExpectVisibility(layout, {ctl::kPlayPause, ctl::kExit, ctl::kProgress, ctl::kUnitMph, ctl::kUnitKmh},
                     Visibility::kUnchanged);
}

// The view grows to 848 x 480, which is 208 wider and 120 higher than the small one, and the
// window grows by the same amounts: 936 + 208 = 1144 and 455 + 120 = 575. The grid and the
// right-hand buttons move by 208, while the left-hand ones keep their x and just move down.
TEST(SkinLayoutTest, MediumViewKeepsTheRightColumn) {
    Window window(kLarge);
    window.At(1);
    const CObjLayout& layout = window.layout;
    EXPECT_EQ(layout.WindowRect(), Screen(kOrigin, 1144, 575));
    ExpectRects(layout, {
                            {ctl::kView, {1, 36, 849, 516}},
                            {ctl::kGrid, {849, 36, 1141, 527}},
                            {ctl::kProgress, {1, 496, 849, 516}},
                            {ctl::kPositionSlider, {1, 516, 849, 527}},
                            {ctl::kExit, {1094, 1, 1118, 25}},
                            {ctl::kMinimise, {1069, 1, 1093, 25}},
                            {ctl::kViewLarge, {816, 20, 840, 36}},
                            {ctl::kViewSmall, {766, 20, 790, 36}},
                            {ctl::kSlow, {298, 543, 338, 573}},
                            {ctl::kOpen, {16, 543, 56, 573}},
                            {ctl::kToolBox, {196, 543, 236, 573}},
                            {ctl::kRepeat, {936, 543, 960, 573}},
                            {ctl::kColourAdjust, {1104, 543, 1128, 573}},
                            {ctl::kVolumeSlider, {560, 550, 660, 563}},
                            {kSpeaker, {540, 549, 556, 565}},
                        });
    ExpectVisibility(layout, {ctl::kGrid}, Visibility::kShown);
}

// The view is 1280 x 720 and starts at x = 0, leaving no column for the grid. The height follows
// the same sum as before, view height plus 95: 720 + 95 = 815. The exit button stays 50 pixels
// from the window's right edge, at 1230.
TEST(SkinLayoutTest, LargeViewHidesTheGrid) {
    Window window(kLarge);
    window.At(0);
    const CObjLayout& layout = window.layout;
    EXPECT_EQ(layout.WindowRect(), Screen(kOrigin, 1280, 815));
    ExpectRects(layout, {
                            {ctl::kView, {0, 36, 1280, 756}},
                            {ctl::kProgress, {0, 736, 1278, 756}},
                            {ctl::kPositionSlider, {0, 756, 1280, 767}},
                            {ctl::kExit, {1230, 1, 1254, 25}},
                            {ctl::kMinimise, {1205, 1, 1229, 25}},
                            {ctl::kViewLarge, {1027, 20, 1051, 36}},
                            {ctl::kViewMedium, {1002, 20, 1026, 36}},
                            {ctl::kViewSmall, {977, 20, 1001, 36}},
                            {ctl::kSlow, {298, 783, 338, 813}},
                            {ctl::kFast, {433, 783, 473, 813}},
                            {ctl::kOpen, {16, 783, 56, 813}},
                            {ctl::kRepeat, {1072, 783, 1096, 813}},
                            {ctl::kColourAdjust, {1240, 783, 1264, 813}},
                            {ctl::kVolumeSlider, {560, 790, 660, 803}},
                            {kSpeaker, {540, 789, 556, 805}},
                        });
    ExpectVisibility(layout, {ctl::kGrid, ctl::kGroupList}, Visibility::kHidden);
}

// Docked tool windows per view size and screen: the window's size, the tool
// windows' rectangles, and what moves to make room.
struct DockCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces or hyphens.
    const char* name;
    LayoutSize screen;
    int viewSize;
    bool map;
    bool gsensor;
    LayoutSize window;
    // Compared just when the matching flag above is set; cases without the tool window leave it
    // empty.
    LayoutRect mapRect;
    LayoutRect gsensorRect;
    LayoutRect grid;
    LayoutRect slider;
};

class SkinLayoutDockTest : public ::testing::TestWithParam<DockCase> {};

TEST_P(SkinLayoutDockTest, PlacesDockedWindows) {
    const DockCase& c = GetParam();
    Window window(c.screen);
    if (c.map) window.Open(ToolWindow::kMap);
    if (c.gsensor) window.Open(ToolWindow::kGSensor);
    // The tool windows are opened first, so this single pass places them together with everything
    // else.
    window.At(c.viewSize);
    const CObjLayout& layout = window.layout;
    EXPECT_EQ(layout.WindowRect().Size(), c.window);
    if (c.map) {
        EXPECT_TRUE(layout.Tool(ToolWindow::kMap).docked);
        EXPECT_EQ(layout.Tool(ToolWindow::kMap).rect, c.mapRect);
    }
    if (c.gsensor) {
        EXPECT_TRUE(layout.Tool(ToolWindow::kGSensor).docked);
        EXPECT_EQ(layout.Tool(ToolWindow::kGSensor).rect, c.gsensorRect);
    }
    ExpectRects(layout, {{ctl::kGrid, c.grid}, {ctl::kPositionSlider, c.slider}});
    // The bottom rows follow the window's bottom.
    EXPECT_EQ(layout.Control(ctl::kPlayPause).rect.bottom, c.window.height - 2);
    EXPECT_EQ(layout.Control(ctl::kVolumeSlider).rect.top, c.window.height - 25);
}

// A docked G-sensor strip is 54 high and makes the window 54 higher: 455 becomes 509. Under the
// view it pushes the slider from 396 down to 450, and the grid then ends at 461, not 407. A docked
// map takes the top 293 rows of the right column, so the grid starts at 36 + 293 = 329.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkinLayoutDockTest,
    ::testing::Values(
        DockCase{"small_gsensor",
                 kLarge,
                 2,
                 false,
                 true,
                 {936, 509},
                 {},
                 {2, 396, 639, 450},
                 {641, 36, 933, 461},
                 {1, 450, 641, 461}},
        DockCase{"small_map",
                 kLarge,
                 2,
                 true,
                 false,
                 {936, 455},
                 {641, 36, 934, 329},
                 {},
                 {641, 329, 933, 407},
                 {1, 396, 641, 407}},
        DockCase{"small_both",
                 kLarge,
                 2,
                 true,
                 true,
                 {936, 509},
                 {641, 36, 934, 329},
                 {2, 396, 639, 450},
                 {641, 329, 933, 461},
                 {1, 450, 641, 461}},
        DockCase{"medium_both",
                 kLarge,
                 1,
                 true,
                 true,
                 {1144, 629},
                 {849, 36, 1142, 329},
                 {2, 516, 847, 570},
                 {849, 329, 1141, 581},
                 {1, 570, 849, 581}},
        // On 1024 x 768 the G-sensor strip joins the right column and the
        // slider stays under the view.
        DockCase{"1024x768_both",
                 k1024x768,
                 2,
                 true,
                 true,
                 {936, 509},
                 {641, 36, 934, 329},
                 {641, 329, 934, 383},
                 {641, 383, 933, 461},
                 {1, 396, 641, 407}},
        DockCase{"1024x768_gsensor",
                 k1024x768,
                 2,
                 false,
                 true,
                 {936, 509},
                 {},
                 {641, 36, 934, 90},
                 {641, 90, 933, 461},
                 {1, 396, 641, 407}},
        // 600 high: the grid ends 60 pixels higher.
        DockCase{"short_none", kShort, 2, false, false, {936, 455}, {}, {}, {641, 36, 933, 347}, {1, 396, 641, 407}},
        DockCase{"short_gsensor",
                 kShort,
                 2,
                 false,
                 true,
                 {936, 509},
                 {},
                 {2, 396, 639, 450},
                 {641, 36, 933, 401},
                 {1, 450, 641, 461}}),
    [](const ::testing::TestParamInfo<DockCase>& info) { return std::string(info.param.name); });

// Going to the large view undocks the tool windows without the user asking, so it must not count
// as the user's choice: the next smaller size docks them again.
TEST(SkinLayoutTest, LargeViewUndocksAndTheNextSizeDocksAgain) {
    Window window(kLarge);
    window.Open(ToolWindow::kMap).Open(ToolWindow::kGSensor).At(2);
    window.At(0);
    const CObjLayout& layout = window.layout;
    // Undocked beside the window (1280 x 815 at (100, 50)), with the same
    // client size: the map right of it, the G-sensor strip under it.
    EXPECT_FALSE(layout.Tool(ToolWindow::kMap).docked);
    // Screen coordinates: left is 100 + 1280 = 1380 and top is 50 + 36 = 86, level with the view.
    // Width and height stay at 293.
    EXPECT_EQ(layout.Tool(ToolWindow::kMap).rect, (LayoutRect{1380, 86, 1673, 379}));
    EXPECT_FALSE(layout.Tool(ToolWindow::kGSensor).docked);
    // Starts at the window's bottom, 50 + 815 = 865, and keeps the docked size of 637 x 54 instead
    // of taking the window's width.
    EXPECT_EQ(layout.Tool(ToolWindow::kGSensor).rect, (LayoutRect{100, 865, 737, 919}));
    EXPECT_EQ(layout.WindowRect(), Screen(kOrigin, 1280, 815));
    ExpectRects(layout, {{ctl::kPositionSlider, {0, 756, 1280, 767}}});

    window.At(2);
    EXPECT_TRUE(layout.Tool(ToolWindow::kMap).docked);
    EXPECT_TRUE(layout.Tool(ToolWindow::kGSensor).docked);
    EXPECT_EQ(layout.WindowRect(), Screen(kOrigin, 936, 509));
}

// A strip that has not been docked before has no earlier width to keep, so it takes the window's
// full 1280, from 100 to 1380. One undocked from the small view stays 637 wide.
TEST(SkinLayoutTest, GSensorOpenedAtTheLargeViewFloatsUnderTheWindow) {
    Window window(kLarge);
    window.At(0);
    window.Open(ToolWindow::kGSensor).At(0);
    EXPECT_FALSE(window.layout.Tool(ToolWindow::kGSensor).docked);
    EXPECT_EQ(window.layout.Tool(ToolWindow::kGSensor).rect, (LayoutRect{100, 865, 1380, 919}));
    EXPECT_EQ(window.layout.WindowRect().Size(), (LayoutSize{1280, 815}));
}

// Where the large view puts the undocked windows on screens with less room:
// the window is kept on the screen first.
struct BesideCase {
    const char* name;
    LayoutSize screen;
    LayoutPoint origin;
    LayoutRect map;
    LayoutRect gsensor;
};

class SkinLayoutBesideTest : public ::testing::TestWithParam<BesideCase> {};

// The origin is changed after the tool windows have docked and before the large view is chosen.
// The same pass then moves the window back onto the screen and places the floating windows beside
// its new position, not the one requested.
TEST_P(SkinLayoutBesideTest, UndockedWindowsStayOnTheScreen) {
    const BesideCase& c = GetParam();
    Window window(c.screen);
    window.Open(ToolWindow::kMap).Open(ToolWindow::kGSensor).At(2);
    window.layout.SetWindowOrigin(c.origin);
    window.At(0);
    EXPECT_EQ(window.layout.Tool(ToolWindow::kMap).rect, c.map);
    EXPECT_EQ(window.layout.Tool(ToolWindow::kGSensor).rect, c.gsensor);
}

// In the first case x becomes 1600 - 1280 = 320 and y becomes 1000 - 32 - 815 = 153. The map then
// goes to 320 - 293 = 27 and the strip to 153 - 54 = 99. In the second, the map ends at the
// screen's right edge, 1366 - 293 = 1073, and the strip ends 32 above the bottom, at 736.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkinLayoutBesideTest,
    ::testing::Values(
        // The window kept at (320, 153): the map left of it, the strip above it.
        BesideCase{"left_and_above", {1600, 1000}, {332, 245}, {27, 189, 320, 482}, {320, 99, 957, 153}},
        // No room on either side: at the screen's right and bottom edges.
        BesideCase{"screen_edges", {1366, 768}, {40, 0}, {1073, 36, 1366, 329}, {40, 682, 677, 736}}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

// Unlike the undocking done by the large view, one made by the user lasts: changing the view size
// or reopening the map does not dock it again. It takes a second toggle to do that.
TEST(SkinLayoutTest, MapDockToggleFollowsTheUsersChoice) {
    Window window(kLarge);
    CObjLayout& layout = window.layout;
    window.Open(ToolWindow::kMap).At(2);
    ASSERT_TRUE(layout.Tool(ToolWindow::kMap).docked);

    ASSERT_TRUE(layout.ToggleMapDocking());
    // The pass after the toggle is what gives the map its new rectangle and lets the grid use the
    // whole column again.
    layout.Relayout(true);
    // Beside the window (936 wide at x = 100), the grid up to the view's top.
    EXPECT_FALSE(layout.Tool(ToolWindow::kMap).docked);
    EXPECT_EQ(layout.Tool(ToolWindow::kMap).rect, (LayoutRect{1036, 86, 1329, 379}));
    ExpectRects(layout, {{ctl::kGrid, {641, 36, 933, 407}}});

    // A floating window keeps the place the user gave it, across view sizes
    // and when it is closed and opened again.
    const LayoutRect moved{1300, 100, 1600, 400};
    layout.MoveFloatingTool(ToolWindow::kMap, moved);
    window.At(1);
    EXPECT_FALSE(layout.Tool(ToolWindow::kMap).docked);
    EXPECT_EQ(layout.Tool(ToolWindow::kMap).rect, moved);
    layout.CloseTool(ToolWindow::kMap);
    window.At(1);
    // Closing must clear the open flag and nothing else. The floating state and the rectangle are
    // needed again when the map is reopened below.
    EXPECT_FALSE(layout.Tool(ToolWindow::kMap).open);
    window.Open(ToolWindow::kMap).At(1);
    // The three values are open, docked and the rectangle.
    EXPECT_EQ(layout.Tool(ToolWindow::kMap), (ToolWindowPlacement{true, false, moved}));

    ASSERT_TRUE(layout.ToggleMapDocking());
    layout.Relayout(true);
    EXPECT_EQ(layout.Tool(ToolWindow::kMap), (ToolWindowPlacement{true, true, {849, 36, 1142, 329}}));

    // No docking changes at view size 0, nor without a map window.
    window.At(0);
    // A false return means that nothing was changed. The map is still open at this point, so the
    // large view alone is the reason; further down, it is the closed map.
    EXPECT_FALSE(layout.ToggleMapDocking());
    window.At(2);
    layout.CloseTool(ToolWindow::kMap);
    EXPECT_FALSE(layout.ToggleMapDocking());
}

// With no docked size to take over, the map starts floating with the skin's own 300 x 300 area.
// Floating here was not the user's choice, so the small view docks it at the usual 293 x 293.
TEST(SkinLayoutTest, MapOpenedFirstAtTheLargeViewStartsAtTheSkinsMapArea) {
    Window window(kLarge);
    window.At(0);
    window.Open(ToolWindow::kMap).At(0);
    EXPECT_EQ(window.layout.Tool(ToolWindow::kMap), (ToolWindowPlacement{true, false, {900, 58, 1200, 358}}));
    window.At(2);
    EXPECT_EQ(window.layout.Tool(ToolWindow::kMap), (ToolWindowPlacement{true, true, {641, 36, 934, 329}}));
}

// A pass that is not full keeps the docked flags as they are, even at the large view, where a full
// pass would undock both windows. They get the docked places meant for that view, with the strip
// ending at 767 like the slider.
TEST(SkinLayoutTest, NonFullPassLeavesDockingAlone) {
    Window window(kLarge);
    window.Open(ToolWindow::kMap).Open(ToolWindow::kGSensor).At(2);
    window.layout.SetViewSize(0);
    window.layout.Relayout(false);
    // Still docked: the large view's docked places.
    EXPECT_EQ(window.layout.Tool(ToolWindow::kMap), (ToolWindowPlacement{true, true, {980, 100, 1270, 410}}));
    EXPECT_EQ(window.layout.Tool(ToolWindow::kGSensor), (ToolWindowPlacement{true, true, {0, 713, 1280, 767}}));
}

TEST(SkinLayoutTest, ViewSizeButtonsNeedAScreenWiderThan1024AndAtLeast768High) {
    // Each screen fails at least one condition: the first is high enough but not wider than 1024,
    // and the last is wide enough but just 720 high.
    for (const LayoutSize screen : {k1024x768, kShort, LayoutSize{1366, 720}}) {
        Window window(screen);
        window.At(2);
        ExpectVisibility(window.layout, {ctl::kViewLarge, ctl::kViewMedium, ctl::kViewSmall}, Visibility::kHidden);
        // A double click follows the same rule as the buttons, so that it can't lead to a view
        // size the screen has no buttons for.
        EXPECT_EQ(window.layout.ViewSizeForBodyDoubleClick(), std::nullopt) << screen.width << "x" << screen.height;
    }
    Window window(LayoutSize{1366, 768});
    window.At(2);
    ExpectVisibility(window.layout, {ctl::kViewLarge, ctl::kViewMedium, ctl::kViewSmall}, Visibility::kShown);
    // From the small and the medium view a double click goes to the large one, and from there to
    // the small one. The medium view is never its target in these cases.
    EXPECT_EQ(window.layout.ViewSizeForBodyDoubleClick(), 0);
    window.At(1);
    EXPECT_EQ(window.layout.ViewSizeForBodyDoubleClick(), 0);
    window.At(0);
    EXPECT_EQ(window.layout.ViewSizeForBodyDoubleClick(), 2);
}

// A zero in gpsFeatures hides the map button and the KML button, and a zero in gsensorButton hides
// the G-sensor one. Their neighbours in the same row stay shown.
TEST(SkinLayoutTest, SkinFlagsHideTheGpsAndGSensorButtons) {
    SkinRecord record;
    record.gpsFeatures = 0;
    record.gsensorButton = 0;
    Window window(kLarge, record);
    window.At(2);
    ExpectVisibility(window.layout, {ctl::kMap, ctl::kKml, ctl::kGSensor}, Visibility::kHidden);
    ExpectVisibility(window.layout, {ctl::kUnlock, ctl::kRepeat}, Visibility::kShown);
}

TEST(SkinLayoutTest, StartUpHidesTheProgressBarOnce) {
    SkinRecord record;
    record.showPositionSlider = 0;
    SkinRecord skin = record;
    CObjLayout layout(skin);
    layout.Init(kLarge);
    ExpectVisibility(layout, {ctl::kProgress, ctl::kPositionSlider}, Visibility::kHidden);
    layout.Relayout(true);
    // Later passes must leave these two alone. The progress bar is shown while a job runs, and
    // hiding it again on each pass would make it vanish when the window is laid out.
    ExpectVisibility(layout, {ctl::kProgress, ctl::kPositionSlider}, Visibility::kUnchanged);
    EXPECT_EQ(layout.WindowRect(), Screen({0, 0}, 936, 455));
    layout.CentreOnScreen();
    // Half of the free space on each side: (1920 - 936) / 2 = 492 and (1080 - 455) / 2 = 312,
    // rounded down.
    EXPECT_EQ(layout.WindowRect(), Screen({492, 312}, 936, 455));
}

TEST(SkinLayoutTest, ButtonsTakeTheSizeOfTheirPictures) {
    SkinRecord skin;
    // A replacing "UI/Open.png" with 50 x 40 frames.
    CObjLayout layout(skin, [](int picture) {
        return picture == 162 ? LayoutSize{50, 40} : BuiltInFrameSize(picture);
    });
    layout.Init(kLarge);
    // The button keeps its top left corner and grows to the right and down: 16 + 50 = 66 and 423 +
    // 40 = 463. The next button doesn't move to make room.
    ExpectRects(layout, {{ctl::kOpen, {16, 423, 66, 463}}, {ctl::kSnapshot, {61, 423, 101, 453}}});
}

// The picture depends on the state flags alone, so it can be asked for before Init. A control
// without a picture, such as the view, gives 0.
TEST(SkinLayoutTest, PlayAndRepeatButtonsShowTheirState) {
    SkinRecord skin;
    CObjLayout layout(skin);
    EXPECT_EQ(layout.ButtonPicture(ctl::kPlayPause), 152);
    EXPECT_EQ(layout.ButtonPicture(ctl::kRepeat), 257);
    layout.SetPaused(true);
    layout.SetRepeatImage(true);
    EXPECT_EQ(layout.ButtonPicture(ctl::kPlayPause), 153);
    EXPECT_EQ(layout.ButtonPicture(ctl::kRepeat), 258);
    EXPECT_EQ(layout.ButtonPicture(ctl::kOpen), 162);
    EXPECT_EQ(layout.ButtonPicture(ctl::kView), 0);
}

TEST(SkinLayoutTest, GpsPanelMovesTheSpeedUnitButtons) {
    SkinRecord skin;
    // Changes the record it is given as well as returning a value, so it has to run before the
    // layout is built and placed.
    EXPECT_EQ(ShiftForGpsPanel(skin), 216);
    EXPECT_EQ(skin.gpsStatus, LayoutRect::FromSize(200, 12, 36, 24));
    CObjLayout layout(skin);
    layout.Init(kLarge);
    // Both unit buttons move from x = 710 to 516, while their row and their width of 36 stay the
    // same.
    ExpectRects(layout, {{ctl::kUnitMph, {516, 19, 552, 35}}, {ctl::kUnitKmh, {516, 19, 552, 35}}});
}

TEST(SkinLayoutTest, ReportsViewAndGridChanges) {
    Window window(kLarge);
    // Init has already placed the small view, so asking for it again changes nothing.
    EXPECT_FALSE(window.At(2).viewResized);
    RelayoutResult again = window.layout.Relayout(true);
    EXPECT_FALSE(again.viewResized);
    EXPECT_FALSE(again.gridHeightChanged);
    const RelayoutResult withGSensor = window.Open(ToolWindow::kGSensor).At(2);
    EXPECT_FALSE(withGSensor.viewResized);
    // The strip leaves the view at 640 x 360 but lowers the grid's bottom edge from 407 to 461, so
    // the two flags have to be reported separately.
    EXPECT_TRUE(withGSensor.gridHeightChanged);
    const RelayoutResult medium = window.At(1);
    EXPECT_TRUE(medium.viewResized);
    EXPECT_TRUE(medium.gridHeightChanged);
}

// The first pass has no earlier layout to compare with, so both flags must be set for the caller
// to set up the view and the grid.
TEST(SkinLayoutTest, StartUpReportsAFreshView) {
    SkinRecord skin;
    CObjLayout layout(skin);
    const RelayoutResult first = layout.Init(kLarge);
    EXPECT_TRUE(first.viewResized);
    EXPECT_TRUE(first.gridHeightChanged);
}

// One request for a window position and the position that is left after the layout has kept the
// window on the screen.
struct KeepCase {
    LayoutSize screen;
    int viewSize;
    LayoutPoint origin;
    LayoutPoint kept;
};

class SkinLayoutKeepOnScreenTest : public ::testing::TestWithParam<KeepCase> {};

// The requested origin is stored first and corrected by the full pass, when the window's size for
// the view is known.
TEST_P(SkinLayoutKeepOnScreenTest, MovesTheWindowBackOntoTheScreen) {
    const KeepCase& c = GetParam();
    SkinRecord skin;
    CObjLayout layout(skin);
    layout.Init(c.screen);
    layout.SetWindowOrigin(c.origin);
    layout.SetViewSize(c.viewSize);
    layout.Relayout(true);
    EXPECT_EQ(layout.WindowRect().Origin(), c.kept);
}

// The bottom limit is 32 pixels above the screen's edge. At 1280 x 720 the small window would
// reach 400 + 455 = 855, past 688, so it moves up to 688 - 455 = 233. A window too large for the
// space ends at x = 1 or y = 0: 1144 can't fit into 1024, nor 815 into 688.
INSTANTIATE_TEST_SUITE_P(Cases, SkinLayoutKeepOnScreenTest,
                         ::testing::Values(
                             // Right edge past 1024: left := 1024 - 936; bottom past 768 - 32: up by 19.
                             KeepCase{k1024x768, 2, {200, 300}, {88, 281}},
                             // Overflow larger than the distance to the screen's edge: to 1 and 0.
                             KeepCase{k1024x768, 1, {50, 10}, {1, 10}}, KeepCase{{1280, 720}, 0, {0, 100}, {0, 0}},
                             KeepCase{{1280, 720}, 2, {0, 400}, {0, 233}},
                             // Fits: stays.
                             KeepCase{kLarge, 0, {600, 200}, {600, 200}},
                             // Screens outside 641 to 1999 pixels wide keep the window where it is.
                             KeepCase{{2560, 1440}, 2, {2000, 1000}, {2000, 1000}},
                             KeepCase{{640, 480}, 2, {100, 100}, {100, 100}}));

// Heights of 768 and 600 give the screen height less 32. A height of 720 gets the same 568 as 600
// does, not 688, and the two remaining screens, 1080 and 480 high, get 752. The width is 936
// throughout.
TEST(SkinRecordTest, WindowHeightFollowsTheScreen) {
    const std::pair<LayoutSize, int> cases[] = {
        {{1024, 768}, 736}, {{1366, 768}, 736},  {{1024, 600}, 568},
        {{1280, 720}, 568}, {{1920, 1080}, 752}, {{800, 480}, 752},
    };
    for (const auto& [screen, height] : cases) {
        // A fresh record for each screen, because ApplyScreenSize writes into it and an earlier
        // size must not carry over.
        SkinRecord skin;
        ApplyScreenSize(skin, SkinScreen{screen});
        EXPECT_EQ(skin.windowSize, (LayoutSize{936, height})) << screen.width << "x" << screen.height;
    }
}

// The toggle returns the new state: true on entering full screen and false on leaving it. The
// full-screen rectangle is separate from the control table, so the view still has its small-view
// place afterwards without another pass.
TEST(SkinLayoutTest, FullScreenCoversTheScreenAndComesBack) {
    Window window(kLarge);
    window.At(2);
    CObjLayout& layout = window.layout;
    EXPECT_TRUE(layout.ToggleFullScreen());
    EXPECT_EQ(layout.FullScreenRect(), (LayoutRect{0, 0, 1920, 1080}));
    EXPECT_FALSE(layout.ToggleFullScreen());
    ExpectRects(layout, {{ctl::kView, {1, 36, 641, 396}}});
}

}  // namespace
