// The recordings grid model: rows, texts, colours and pictures; the grid's
// geometry and scrolling; clicks, double-clicks and the player's
// UM_PLAY_NEXT moving the current recording.
#include "frontend/GridModel.h"

#include "frontend/ModelTestTables.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace model_test;

namespace {

// A grid 292 x 263 pixels: 11 rows visible (the heading and 10 recordings).
constexpr int kWidth = 292;
// Below the heading of 21 pixels remain 242, which hold ten rows of 24 and two pixels of the next.
// Those two pixels are why the end of the scroll range is not a multiple of 24.
constexpr int kHeight = 263;

// The steps keep the order size, list, SetGridDate, the last of which builds the heading and rows
// that Cell returns. The nullopt check means that this helper suits non-empty lists; tests that
// need an empty one build the grid themselves.
GridModel GridOf(const std::vector<Recording>& recordings, int height = kHeight) {
    GridModel grid;
    grid.SetGridSize(kWidth, height);
    EXPECT_EQ(grid.BuildRecordingList(ListOf(recordings)), std::nullopt);
    grid.SetGridDate();
    return grid;
}

// Groups [0 1 2] [3 4] [5].
std::vector<Recording> ThreeGroups() { return Joined({BackToBack(0, 3), BackToBack(100, 2), BackToBack(200, 1)}); }

std::vector<Recording> Twenty() { return BackToBack(0, 20); }

}  // namespace

// GoogleTest finds PrintTo through the namespace of the argument's type, so these overloads stand
// outside the anonymous namespace. Colours are printed in hex, and the stream is set back to
// decimal before the picture number.
void PrintTo(const GridCell& cell, std::ostream* out) {
    *out << "{\"" << cell.text << "\", text " << std::hex << cell.textColour.value << ", background "
         << cell.background.value << std::dec << ", image " << static_cast<int>(cell.image) << "}";
}

// Must stay above the overload for GridClickResult, which calls it for the map part.
void PrintTo(const GridMapRequest& map, std::ostream* out) {
    *out << "{state " << static_cast<int>(map.state) << ", createLine " << map.createLine << "}";
}

void PrintTo(const GridClickResult& result, std::ostream* out) {
    *out << "{repeatOff " << result.repeatOff << ", action " << static_cast<int>(result.action) << ", recording "
         << result.recording << ", map ";
    PrintTo(result.map, out);
    *out << "}";
}

TEST(GridModel, RowsShowRecordingsWithTheirMarks) {
    const ScopedLanguage english(kLangEnglish);
    // The recordings at 0 and 2 seconds follow on from each other and form group 1. The gap to 100
    // opens group 2, whose three members carry lock bit 0x02, lock bit 0x08 and both. Those at 200
    // and 300 are damaged, and the last is locked as well.
    const GridModel grid = GridOf({
        {0},
        {2},
        {100, 2, 0x02},
        {102, 2, 0x08},
        {104, 2, 0x0A},
        {200, 2, 0, 1},
        {300, 2, 0x08, 1},
    });
    const ColorRef black{0x000000}, white{0xFFFFFF}, yellow{0xCCFFFF}, pink{0xCCCCFF};
    struct Case {
        int row;
        GridCell id;
        GridCell time;
    };
    // Numbers in the ID column count from 1, for the group and within it. A time without a picture
    // has eight leading blanks, one with a picture a single blank. Damage decides the colours of a
    // row, but a lock decides its picture.
    const Case cases[] = {
        {0, {"ID", white, {0x808080}}, {"Date/Time", white, {0x808080}}},
        {1, {"G1-1", black, white}, {"        2024/05/14  12:00:00 ", black, white}},
        {2, {"G1-2", black, white}, {"        2024/05/14  12:00:02 ", black, white}},
        {3, {"G2-1", black, yellow}, {" 2024/05/14  12:01:40 ", black, yellow, RowImage::kLockedFlag02}},
        {4, {"G2-2", black, yellow}, {" 2024/05/14  12:01:42 ", black, yellow, RowImage::kLockedFlag08}},
        {5, {"G2-3", black, yellow}, {" 2024/05/14  12:01:44 ", black, yellow, RowImage::kLockedBothFlags}},
        // A damaged recording starts a group and shows the damaged colours;
        // when it is also locked, the lock picture.
        {6, {"G3-1", black, pink}, {" 2024/05/14  12:03:20 ", black, pink, RowImage::kDamaged}},
        {7, {"G4-1", black, pink}, {" 2024/05/14  12:05:00 ", black, pink, RowImage::kLockedFlag08}},
        // Rows past the recordings up to the visible row count are empty.
        {8, {"", black, white}, {"", black, white}},
        {10, {"", black, white}, {"", black, white}},
    };
    // Seven recordings and the heading make 8 rows; the count is raised to the 11 that fit the
    // height.
    EXPECT_EQ(grid.RowCount(), 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(grid.Cell(c.row, 0), c.id);
        EXPECT_EQ(grid.Cell(c.row, 1), c.time);
    }
    // A row beyond the row count is answered with an empty cell, so a caller may ask past the end.
    EXPECT_EQ(grid.Cell(11, 0), (GridCell{"", black, white}));
}

TEST(GridModel, ColoursConvertWithRedInTheLowestByte) {
    EXPECT_EQ(ToRgb(ColorRef{0xCCFFFF}), (Rgb{0xFF, 0xFF, 0xCC}));  // locked rows: pale yellow
    EXPECT_EQ(ToRgb(ColorRef{0xCCCCFF}), (Rgb{0xFF, 0xCC, 0xCC}));  // damaged rows: pale red
    EXPECT_EQ(ToRgb(ColorRef{0x806060}), (Rgb{0x60, 0x60, 0x80}));
    // The fourth byte is dropped, so the 0xFF at the top has no effect on the result.
    EXPECT_EQ(ToRgb(ColorRef{0xFF3F1B16}), (Rgb{0x16, 0x1B, 0x3F}));
}

TEST(GridModel, HeadingFollowsTheLanguageAtRebuild) {
    const ScopedLanguage english(kLangEnglish);
    GridModel grid = GridOf(ThreeGroups());
    g_LanguageID = 0x0419;
    // Changing the language alone leaves the heading as it was built; SetGridDate is what loads
    // the text again.
    EXPECT_EQ(grid.Cell(0, 1).text, "Date/Time");
    grid.SetGridDate();
    EXPECT_EQ(grid.Cell(0, 1).text, LoadLangString(440));
    // Without this check a string table that fell back to English would pass the line above
    // unnoticed.
    EXPECT_NE(grid.Cell(0, 1).text, "Date/Time");
}

TEST(GridModel, Geometry) {
    struct Case {
        int recordings;
        int width;
        int height;
        int visibleRows;
        int rowCount;
        int timeColumn;
    };
    // Visible rows are the heading plus the whole rows below it, and at least 1: height 47 gives 1
    // + (47 - 21) / 24 = 2. The row count is the larger of that and the recordings plus the
    // heading. At width 292 the time column takes 220, which leaves 22 pixels beside the ID column
    // of 50.
    const Case cases[] = {
        {7, 292, 263, 11, 11, 220},                               // taller than its recordings: empty rows fill it
        {20, 292, 263, 11, 21, 220}, {0, 292, 263, 11, 11, 220},  // no recording: the heading and empty rows
        {7, 292, 47, 2, 8, 220},     {7, 292, 22, 1, 8, 220},
        {7, 292, 0, 1, 8, 220},      {7, 10, 263, 11, 11, 50},  // narrower than 11 pixels
        {7, 40, 263, 11, 11, 0},                                // never a negative width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordings << " recordings, " << c.width << " x " << c.height);
        GridModel grid;
        grid.SetGridSize(c.width, c.height);
        grid.BuildRecordingList(ListOf(BackToBack(0, c.recordings)));
        grid.SetGridDate();
        EXPECT_EQ(grid.VisibleRowCount(), c.visibleRows);
        EXPECT_EQ(grid.RowCount(), c.rowCount);
        EXPECT_EQ(grid.ColumnWidth(0), 50);
        EXPECT_EQ(grid.ColumnWidth(1), c.timeColumn);
        EXPECT_EQ(grid.RowHeight(0), 21);
        EXPECT_EQ(grid.RowHeight(1), 24);
        // Row numbers include the heading, so focus starts on row 1 and falls back to the heading
        // when there is no recording. Groups count from 0, and -1 stands for none.
        EXPECT_EQ(grid.View().focusRow, c.recordings > 0 ? 1 : 0);
        EXPECT_EQ(grid.CurrentGroup(), c.recordings > 0 ? 0 : -1);
    }
}

TEST(GridModel, NoRecordingGivesTheMessageAndAnEmptyGrid) {
    const ScopedLanguage english(kLangEnglish);
    GridModel grid = GridOf(ThreeGroups());
    // No SetGridDate follows here: an empty list clears the rows at once and leaves the heading in
    // place.
    EXPECT_EQ(grid.BuildRecordingList({}), user_message::kNoRecordings);
    EXPECT_EQ(grid.RecordingCount(), 0);
    EXPECT_EQ(grid.LastIndex(), -1);
    // The current recording counts from 1, so 0 means none, while LastIndex counts from 0 and
    // gives -1 for an empty list.
    EXPECT_EQ(grid.Current(), 0);
    EXPECT_EQ(grid.CurrentGroup(), -1);
    EXPECT_EQ(grid.Cell(0, 0).text, "ID");
    EXPECT_EQ(grid.Cell(1, 0).text, "");
}

// 20 recordings in a grid showing 10 rows below its heading: scroll
// positions 0 to 20 x 24 - 242 = 238.
TEST(GridModel, UpdateGridScroll) {
    struct Case {
        int scrollBefore;
        int n;
        int scrollAfter;
    };
    // Going down, recording n becomes the tenth one shown, at scroll (n - 9) x 24: recording 15
    // gives 144, while 19 would give 240 and is held at 238. Going up from 144 to recording 5
    // gives 24, which shows recordings 1 to 10, so it lands in the middle of the view and not at
    // its top edge.
    const Case cases[] = {
        {100, 0, 0},                                   // recording 0: the top
        {0, 5, 0},                                     // shown: stays
        {0, 9, 0},                                     // the last row shown
        {0, 10, 24},                                   // one below: it becomes the last row shown
        {0, 15, 144},   {0, 19, 238},                  // no further than the end
        {144, 6, 144},                                 // the first row shown
        {144, 15, 144}, {144, 16, 168}, {144, 5, 24},  // above: the view moves up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.scrollBefore << " to recording " << c.n);
        GridModel grid = GridOf(Twenty());
        grid.ScrolledTo(c.scrollBefore);
        // With false the view may scroll but focus stays where it was. With true, as below, focus
        // also moves to row n + 1.
        grid.UpdateGridScroll(c.n, false);
        EXPECT_EQ(grid.View().scrollY, c.scrollAfter);
        EXPECT_EQ(grid.View().focusRow, 1);
    }
    GridModel grid = GridOf(Twenty());
    grid.UpdateGridScroll(7, true);
    EXPECT_EQ(grid.View().focusRow, 8);
    grid.ScrolledTo(1000);
    // Scroll positions from outside are held within 0 and the maximum.
    EXPECT_EQ(grid.View().scrollY, 238);
    grid.ScrolledTo(-5);
    EXPECT_EQ(grid.View().scrollY, 0);
}

// The heading stays at the top; recording rows scroll under it.
TEST(GridModel, RowsOnTheScreen) {
    GridModel grid = GridOf(Twenty());
    EXPECT_EQ(grid.MaxScroll(), 238);
    EXPECT_EQ(grid.RowTop(0), 0);
    EXPECT_EQ(grid.RowTop(1), 21);
    EXPECT_EQ(grid.RowAt(20), 0);
    EXPECT_EQ(grid.RowAt(21), 1);
    // Row 1 covers the 24 pixels from 21 to 44, so 45 is the first pixel of row 2.
    EXPECT_EQ(grid.RowAt(44), 1);
    EXPECT_EQ(grid.RowAt(45), 2);
    grid.ScrolledTo(30);  // row 2 shows from 21 - 6 = 15, under the heading
    EXPECT_EQ(grid.RowTop(2), 15);
    EXPECT_EQ(grid.RowAt(21), 2);
    EXPECT_EQ(grid.RowAt(kHeight - 1), 12);  // (262 - 21 + 30) / 24 + 1
    grid.ScrolledTo(238);
    // At the end of the range the last pixel gives (262 - 21 + 238) / 24 + 1 = 20, the last
    // recording. Without the final 238 pixels of scroll it could not be reached.
    EXPECT_EQ(grid.RowAt(kHeight - 1), 20);
    EXPECT_EQ(grid.RowAt(kHeight + 30), -1);  // past the last row
    EXPECT_EQ(grid.RowAt(-1), -1);
}

TEST(GridModel, CheckGridFileIndx) {
    struct Case {
        int current;
        int k;
        int step;
        int direction;
        int after;
    };
    // Recordings count from 1 here. Step is the distance moved, and direction is 3 for forward, 2
    // for backward and 1 for the same recording. A number outside 1 to 6 is refused and leaves the
    // current recording, step and direction untouched.
    const Case cases[] = {
        {1, 4, 3, 3, 4},  // forward
        {4, 2, 2, 2, 2},  // backward
        {2, 2, 0, 1, 2},  // the same recording
        {3, 0, 0, 0, 3},  // no recording 0
        {3, 7, 0, 0, 3},  // beyond the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.k);
        GridModel grid = GridOf(ThreeGroups());
        // A new grid already stands on recording 1. Other starting points are reached with the
        // same method, which leaves a step and direction behind that a refused move must keep.
        if (c.current != 1) grid.CheckGridFileIndx(c.current);
        const int stepBefore = grid.LastStep(), directionBefore = grid.LastDirection();
        grid.CheckGridFileIndx(c.k);
        EXPECT_EQ(grid.Current(), c.after);
        // The table counts from 0 and the grid's current recording from 1, hence the minus one.
        EXPECT_EQ(grid.CurrentGroup(), grid.Table().Entry(c.after - 1).groupNumber);
        if (c.after != c.k) {
            EXPECT_EQ(grid.LastStep(), stepBefore);
            EXPECT_EQ(grid.LastDirection(), directionBefore);
        } else {
            EXPECT_EQ(grid.LastStep(), c.step);
            EXPECT_EQ(grid.LastDirection(), c.direction);
        }
    }
}

TEST(GridModel, ClicksOutsideTheRecordingsOnlySwitchRepeatOff) {
    const GridClickResult onlyRepeatOff{true, GridClickAction::kNothing, -1, {}};
    struct Case {
        const char* what;
        std::vector<Recording> recordings;
        int selectionRow;  // selection change before the click (-1: none)
        int row;
    };
    // Six recordings fill rows 1 to 6, so row 7 is one of the empty rows that pad the grid. In the
    // last case row 2 is a real recording, but the selection change to the heading before it makes
    // the click count for nothing.
    const Case cases[] = {
        {"the heading", ThreeGroups(), -1, 0},
        {"below the last recording", ThreeGroups(), -1, 7},
        {"outside the rows", ThreeGroups(), -1, -1},
        {"no recordings", {}, -1, 1},
        {"while the selection moves to the heading", ThreeGroups(), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridModel grid;
        grid.SetGridSize(kWidth, kHeight);
        grid.BuildRecordingList(ListOf(c.recordings));
        grid.SetGridDate();
        if (c.selectionRow >= 0) grid.SelectionChanging(c.selectionRow);
        const GridView view = grid.View();
        const int current = grid.Current();
        EXPECT_EQ(grid.GridClick(c.row, WindowSourceKind::kCard), onlyRepeatOff);
        // A double-click here doesn't even switch repeat off, since the click that comes before it
        // has done so. Its result is the default one.
        EXPECT_EQ(grid.GridDoubleClick(c.row), GridClickResult{});
        EXPECT_EQ(grid.View(), view);
        EXPECT_EQ(grid.Current(), current);
    }
}

TEST(GridModel, ClickReopensTheRecording) {
    struct Case {
        WindowSourceKind kind;
        int row;
        GridClickAction action;
    };
    // Row 4 is the first recording of the second group and row 1 is the one already current. A
    // single opened file is restarted where a card or list is reopened paused.
    const Case cases[] = {
        {WindowSourceKind::kCard, 4, GridClickAction::kReopenPaused},
        {WindowSourceKind::kList, 4, GridClickAction::kReopenPaused},
        {WindowSourceKind::kFile, 4, GridClickAction::kRestart},
        // The current recording is reopened too: from its start, not playing.
        {WindowSourceKind::kCard, 1, GridClickAction::kReopenPaused},
        {WindowSourceKind::kFile, 1, GridClickAction::kRestart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<char>(c.kind) << " row " << c.row);
        GridModel grid = GridOf(ThreeGroups());
        // The selection change comes before the click, and a click is judged by the row it left
        // selected.
        grid.SelectionChanging(c.row);
        EXPECT_EQ(grid.GridClick(c.row, c.kind),
                  (GridClickResult{true, c.action, c.row - 1, {GridMapState::kReady, true}}));
        EXPECT_EQ(grid.Current(), c.row);
        EXPECT_EQ(grid.CurrentGroup(), c.row == 4 ? 1 : 0);
        EXPECT_EQ(grid.View().focusRow, c.row);
    }
}

TEST(GridModel, DoubleClickPlaysWithoutOpeningTwice) {
    GridModel grid = GridOf(ThreeGroups());
    // Results name the recording from 0, so row 5 is recording 4.
    const GridClickResult reopen{true, GridClickAction::kReopenPaused, 4, {GridMapState::kReady, true}};
    // What the grid reports for one double-click on row 5: click,
    // double-click, click.
    EXPECT_EQ(grid.GridClick(5, WindowSourceKind::kCard), reopen);
    // The first click has already opened the recording and asked for the map line, so this one
    // plays it and requests no second line.
    EXPECT_EQ(grid.GridDoubleClick(5),
              (GridClickResult{false, GridClickAction::kPlay, 4, {GridMapState::kReady, false}}));
    // The closing click is swallowed, as reopening would stop what has just started to play. It
    // still switches repeat off.
    EXPECT_EQ(grid.GridClick(5, WindowSourceKind::kCard), (GridClickResult{true, GridClickAction::kNothing, -1, {}}));
    EXPECT_EQ(grid.Current(), 5);
    // Only that one click is swallowed.
    EXPECT_EQ(grid.GridClick(5, WindowSourceKind::kCard), reopen);
}

TEST(GridModel, OnPlayNextFollowsThePlayer) {
    GridModel grid = GridOf(ThreeGroups());
    grid.SkipFirstPlayNext();
    struct Step {
        int index;
        GridMapRequest map;
        int current;
        int group;
    };
    const GridMapRequest none{};
    const GridMapRequest newGroup{GridMapState::kSetMark, true};
    // The map gets a mark and a new line when playback enters another group, including the return
    // from the last group to the first.
    const Step steps[] = {
        {0, none, 1, 0},  // the opening of the first recording: skipped
        {1, none, 2, 0},     {2, none, 3, 0},     {3, newGroup, 4, 1}, {4, none, 5, 1},
        {5, newGroup, 6, 2}, {0, newGroup, 1, 0}, {9, none, 1, 0},  // no such recording
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        // Index counts from 0, so index 3 makes recording 4 current and opens group 1. An index
        // beyond the list changes nothing. The skip is used up by the first step; if it were not,
        // index 1 would be lost and current would stay at 1.
        EXPECT_EQ(grid.OnPlayNext(step.index), step.map);
        EXPECT_EQ(grid.Current(), step.current);
        EXPECT_EQ(grid.CurrentGroup(), step.group);
        EXPECT_EQ(grid.View().focusRow, step.current);
    }

    // One recording: no new group to mark.
    GridModel single = GridOf({{0}});
    EXPECT_EQ(single.OnPlayNext(0), none);

    // The grid follows playback down a long list.
    GridModel twenty = GridOf(Twenty());
    for (int index = 1; index < 20; ++index) twenty.OnPlayNext(index);
    // By index 19 the wanted scroll of 240 has run into the maximum.
    EXPECT_EQ(twenty.View().scrollY, 238);
    EXPECT_EQ(twenty.View().focusRow, 20);
}

// The skip applies to the first UM_PLAY_NEXT after it was armed only: one
// that was dropped (the user opened another recording first) must not
// swallow a later one.
TEST(GridModel, PlayNextSkipIsOneShot) {
    GridModel grid = GridOf(ThreeGroups());
    grid.SkipFirstPlayNext();
    // Choosing another recording disarms the skip. If it survived, the next call would be
    // swallowed and the current recording would remain 3.
    grid.CheckGridFileIndx(3);
    grid.OnPlayNext(3);
    EXPECT_EQ(grid.Current(), 4);
    grid.CheckGridFileIndx(1);
    grid.OnPlayNext(1);
    EXPECT_EQ(grid.Current(), 2);

    GridModel clicked = GridOf(ThreeGroups());
    clicked.SkipFirstPlayNext();
    // A click disarms the skip as well, even on the recording that is already current.
    clicked.GridClick(1, WindowSourceKind::kCard);
    clicked.OnPlayNext(1);
    EXPECT_EQ(clicked.Current(), 2);
}

TEST(GridModel, UpdateFileFocus) {
    struct Case {
        const char* what;
        std::vector<Recording> recordings;
        int current;
        bool advance;
        GridMapRequest map;
        int after;
        int group;
    };
    const GridMapRequest mark{GridMapState::kSetMark, false};
    // The mark depends on whether the current recording and the next one belong to different
    // groups, both when focus stays and when it advances. From 3 the next is 4, in another group,
    // so both cases mark; from 2 it is 3, in the same group. After the last comes the first, and a
    // single recording is its own next, which gives no mark.
    const Case cases[] = {
        {"the current one; the next starts a group", ThreeGroups(), 3, false, mark, 3, 0},
        {"the current one inside a group", ThreeGroups(), 2, false, {}, 2, 0},
        {"the next one", ThreeGroups(), 3, true, mark, 4, 1},
        {"past the last: the first", ThreeGroups(), 6, true, mark, 1, 0},
        {"one recording stays current", {{0}}, 1, true, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridModel grid = GridOf(c.recordings);
        grid.CheckGridFileIndx(c.current);
        EXPECT_EQ(grid.UpdateFileFocus(c.advance), c.map);
        EXPECT_EQ(grid.Current(), c.after);
        EXPECT_EQ(grid.CurrentGroup(), c.group);
        EXPECT_EQ(grid.View().focusRow, c.after);
    }

    // The focused row is scrolled into view, also when it wraps to the top.
    GridModel grid = GridOf(Twenty());
    grid.CheckGridFileIndx(16);
    grid.UpdateFileFocus(false);
    // Recording 16 counts as 15 from 0, and (15 - 9) x 24 = 144.
    EXPECT_EQ(grid.View().scrollY, 144);
    grid.CheckGridFileIndx(20);
    grid.UpdateFileFocus(true);
    EXPECT_EQ(grid.View(), (GridView{1, 0}));

    GridModel empty;
    // With no recordings there is nothing to advance to, so the call returns the default request
    // and current stays 0.
    EXPECT_EQ(empty.UpdateFileFocus(true), GridMapRequest{});
    EXPECT_EQ(empty.Current(), 0);
}

TEST(GridModel, DeleteRemembersAndReturns) {
    // Groups [0 1] and [2 3 4], the second locked.
    GridModel grid = GridOf(Joined({BackToBack(0, 2), BackToBack(100, 3, 0x08)}));
    grid.FocusMoved(0);
    EXPECT_FALSE(grid.BeginDelete());
    // Five recordings end at row 5, so row 6 is padding and can't be deleted.
    grid.FocusMoved(6);
    EXPECT_FALSE(grid.BeginDelete());
    grid.FocusMoved(4);
    // Focus stays on row 4, a valid recording, yet a selection on the heading is enough to refuse
    // the delete.
    grid.SelectionChanging(0);
    EXPECT_FALSE(grid.BeginDelete());
    grid.SelectionChanging(4);
    const std::optional<GridDeleteStart> start = grid.BeginDelete();
    ASSERT_TRUE(start);
    // The position to return to counts from 0, so row 4 is remembered as 3. The locked count
    // covers the whole group and not just the focused recording.
    EXPECT_EQ(start->returnPosition, 3);
    EXPECT_EQ(start->lockedInGroup, 3);
    EXPECT_EQ(grid.Current(), 4);
    EXPECT_EQ(grid.CurrentGroup(), 1);

    struct Case {
        int recordings;
        int returnPosition;
        int opened;
    };
    // After the reload the remembered position is held within the new list: 9 of 5 recordings
    // becomes 4, and -1 becomes 0. An empty list gives -1, which makes both current and focus 0
    // below.
    const Case cases[] = {{5, 3, 3}, {5, 9, 4}, {5, -1, 0}, {0, 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordings << " recordings, position " << c.returnPosition);
        GridModel reloaded;
        reloaded.SetGridSize(kWidth, kHeight);
        reloaded.BuildRecordingList(ListOf(BackToBack(0, c.recordings)));
        reloaded.SetGridDate();
        EXPECT_EQ(reloaded.FocusAfterDelete(c.returnPosition), c.opened);
        EXPECT_EQ(reloaded.Current(), c.opened + 1);
        EXPECT_EQ(reloaded.View().focusRow, c.opened + 1);
    }
}

TEST(GridModel, ClearedLocksShowAtTheNextRebuild) {
    GridModel grid = GridOf(BackToBack(0, 3, 0x08));
    // Positions count from 0, so 0 and 2 are rows 1 and 3. Row 2 keeps its lock and shows that its
    // neighbours' change doesn't spread to it.
    grid.ClearLocks({0, 2});
    // The rows keep their old pictures and colours until this rebuild.
    grid.SetGridDate();
    EXPECT_EQ(grid.Cell(1, 1).image, RowImage::kNone);
    EXPECT_EQ(grid.Cell(2, 1).image, RowImage::kLockedFlag08);
    EXPECT_EQ(grid.Cell(3, 1).background, (ColorRef{0xFFFFFF}));
}
