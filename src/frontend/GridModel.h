// GridModel: the recordings grid of the main window and what keeps it in
// step with playback — the recording table, the current recording, the
// selected group (the row of the hidden group list), the grid's rows,
// texts, colours, pictures, focus cell and scroll position. Window-free:
// the grid widget shows Cell() and View(), forwards the user's clicks and
// scrolling, and carries out the actions an operation returns (opening a
// recording, the map window's calls).
//
// Rows are numbered as the grid shows them: row 0 is the heading (the
// grid's one fixed row, 21 pixels high), row r >= 1 shows recording r - 1
// (24 pixels high). Rows past the recordings are empty. Column 0 (50 pixels)
// holds "G%d-%d" (group + 1, place in the group from 1); column 1 the start
// time " %Y/%m/%d  %H:%M:%S " beside a lock or damage picture, otherwise
// "        %Y/%m/%d  %H:%M:%S " (eight blanks where the picture would be).
// A locked recording (protection flags & 0x0A) shows the picture of its
// flags (kLockedFlag02, kLockedFlag08, kLockedBothFlags) on the locked
// colours; a damaged one the damaged colours, and kDamaged unless it is
// also locked. The heading reads "ID" and "Date/Time" (strings 453, 440).
//
// The recording numbers: the current recording is 1-based (0 = none), so
// the current recording's grid row is its number. Operations that move the
// grid's view (focus cell, scroll position) leave the result in View(); the
// widget applies it and repaints after every call.
//
// Scrolling counts pixels of 24-pixel rows below the heading: a grid of
// height h shows (h - 23) / 24 whole rows, and a scroll position p shows
// row p / 24 + 1 first. The position stays within 0 .. (rows - 1) * 24 -
// (h - 21).
//
// Clicks arrive in the order a double-click produces them: click,
// double-click, click. The click that closes a double-click is swallowed,
// so the recording the first click opened is not opened again. (Qt's item
// views emit no clicked() for the release that ends a double-click; a Qt
// grid delivers that release through GridClick itself.)
#pragma once

#include "container/KVRecords.h"
#include "frontend/CellStyle.h"
#include "frontend/RecordingTable.h"
#include "frontend/ResultMessages.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// What the main window has open.
enum class WindowSourceKind : char { kCard = 'C', kFile = 'F', kList = 'L' };

// The grid's colours (the skin's values).
struct GridColours {
    ColorRef rowText{0x000000};
    ColorRef rowBackground{0xFFFFFF};
    ColorRef lockedText{0x000000};
    ColorRef lockedBackground{0xCCFFFF};
    ColorRef damagedText{0x000000};
    ColorRef damagedBackground{0xCCCCFF};
    ColorRef headingText{0xFFFFFF};
    ColorRef headingBackground{0x808080};
    // The heading is painted as a vertical gradient between these two.
    ColorRef headingGradientTop{0x806060};
    ColorRef headingGradientBottom{0x202020};
};

struct GridCell {
    std::string text;
    ColorRef textColour;
    ColorRef background;
    RowImage image = RowImage::kNone;

    bool operator==(const GridCell&) const = default;
};

// The grid's view: its focus cell (row; the column is always 1; 0 = none)
// and its scroll position in pixels.
struct GridView {
    int focusRow = 0;
    int scrollY = 0;

    bool operator==(const GridView&) const = default;
};

// What the map window is asked to do after an operation (only while it is
// open): its Ready or SetMark state, then its "Createline" script.
enum class GridMapState { kUnchanged, kReady, kSetMark };
struct GridMapRequest {
    GridMapState state = GridMapState::kUnchanged;
    bool createLine = false;

    bool operator==(const GridMapRequest&) const = default;
};

// What a click on the grid asks the window to do.
enum class GridClickAction {
    kNothing,
    // A card or a dropped list: speed index 4 (Snapshot enabled), grid and
    // list disabled; player Stop; open `recording`; paused flag 1 and the
    // Play button; grid and list enabled; pending messages handled with
    // UM_PLAY_NEXT dropped.
    kReopenPaused,
    // One file: speed index 4 (Snapshot enabled), the Stop command, then
    // TogglePlay, which plays it from its start.
    kRestart,
    // A double-click: paused flag 1, then TogglePlay, which plays the
    // recording the click before it opened.
    kPlay,
};

struct GridClickResult {
    bool repeatOff = false;  // switch repeat off when it is on
    GridClickAction action = GridClickAction::kNothing;
    int recording = -1;  // 0-based, for the actions that open or play
    GridMapRequest map;

    bool operator==(const GridClickResult&) const = default;
};

// The Delete command's start: the position to return to after the delete
// (0-based) and how many recordings of the current group are locked (each
// one is confirmed with 354 "The protection of this group want to delete
// it ?").
struct GridDeleteStart {
    int returnPosition = 0;
    int lockedInGroup = 0;
};

// A column of the hidden group list: its title (string ID) and width.
struct GroupListColumn {
    StringId title;
    int width;
};
// "ID", "Resolution", "StartTime", "Length", "Estimate Size"; the texts of
// a row are RecordingGroup's id, resolution, startText, lengthText and
// sizeText, its picture RecordingGroup::image.
inline constexpr std::array<GroupListColumn, 5> kGroupListColumns{{{kTextListIdColumn, 180},
                                                                   {kTextResolutionColumn, 80},
                                                                   {kTextStartTimeColumn, 172},
                                                                   {kTextLengthColumn, 120},
                                                                   {kTextEstimateSizeColumn, 120}}};

class GridModel {
public:
    static constexpr int kHeadingHeight = 21;
    static constexpr int kRowHeight = 24;
    static constexpr int kIdColumnWidth = 50;

    explicit GridModel(GridColours colours = {});

    // The recording list of a newly loaded source, in play order. Builds the
    // table and the group list; the current recording becomes 1 and the
    // group selection is cleared until SetGridDate. No recording: the
    // model is emptied and the message to show (302 "Disk data error or no
    // video data!!") is returned; the window then clears its source name.
    std::optional<UserMessage> BuildRecordingList(const std::vector<KVFileInfo>& list);

    // Forgets the source (closing or opening a source): no recordings, no
    // current recording or group; the grid shows only its heading.
    void Clear();

    // The grid's size in pixels (the layout's rectangle). Takes effect at
    // the next SetGridDate, which the layout runs when the height changed.
    void SetGridSize(int width, int height);

    // Rebuilds the grid: rows, texts in the current language, colours,
    // column widths; focus on row 1 and group 0 selected when there are
    // recordings.
    void SetGridDate();

    // The grid as built by SetGridDate.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // (h - 23) / 24 + 1: the rows the grid shows, counting the heading.
    int VisibleRowCount() const;
    int RowHeight(int row) const { return row == 0 ? kHeadingHeight : kRowHeight; }
    int ColumnWidth(int column) const { return column == 0 ? kIdColumnWidth : timeColumnWidth_; }
    // Out of range: an empty cell in the row colours.
    GridCell Cell(int row, int column) const;
    const GridColours& Colours() const { return colours_; }
    const GridView& View() const { return view_; }
    // The largest scroll position: the last row at the grid's bottom.
    int MaxScroll() const;
    // Where the grid shows row `row` at the current scroll position (the
    // heading stays at 0 and rows scroll under it), and the row shown at
    // `y`; -1 past the last row.
    int RowTop(int row) const;
    int RowAt(int y) const;

    // What the user did to the grid directly: scrolled it, moved its focus
    // cell (keyboard), or started a selection change on `row`.
    void ScrolledTo(int scrollY);
    void FocusMoved(int row) { view_.focusRow = row; }
    void SelectionChanging(int row) { gridChanging_ = row == 0; }

    // The recording state.
    const RecordingTable& Table() const { return table_; }
    int RecordingCount() const { return table_.Size(); }
    int LastIndex() const { return table_.Size() - 1; }
    int Current() const { return current_; }
    int CurrentGroup() const { return currentGroup_; }
    // Of the last CheckGridFileIndx: |k - current| and 1 same, 2 backward,
    // 3 forward (0 before any).
    int LastStep() const { return step_; }
    int LastDirection() const { return direction_; }
    bool GridChanging() const { return gridChanging_; }

    // Unlocked recordings lose their lock mark (after an unlock job was
    // accepted); SetGridDate shows it.
    void ClearLocks(const std::vector<int>& positions);

    // Focus and group on the current recording (advance false) or the next
    // one (advance true; past the last recording it wraps to the first),
    // scrolled into view. SetMark when the recording after the current one
    // belongs to another group.
    GridMapRequest UpdateFileFocus(bool advance);

    // Scrolls so that recording `n` (0-based) is shown: to the top for 0;
    // otherwise, when it is not shown, so that it is the last row shown.
    // With `select` the focus moves to its row.
    void UpdateGridScroll(int n, bool select);

    // Makes recording `k` (1-based) current and selects its group; nothing
    // without a current recording or for a k that names no recording.
    void CheckGridFileIndx(int k);

    // A click or double-click on grid row `row`, for a source of `kind`.
    GridClickResult GridClick(int row, WindowSourceKind kind);
    GridClickResult GridDoubleClick(int row);

    // The opening code arms this before it opens the first recording: the
    // first UM_PLAY_NEXT after it is ignored when recording 1 is still
    // current. The next UM_PLAY_NEXT or grid reopen disarms it.
    void SkipFirstPlayNext() { skipFirstPlayNext_ = true; }

    // UM_PLAY_NEXT: the player opened list entry `index` (0-based).
    GridMapRequest OnPlayNext(int index);

    // The Delete command: only with recordings, no selection change on the
    // heading under way and the focus on a recording row; that recording
    // becomes current.
    std::optional<GridDeleteStart> BeginDelete();

    // After a delete job and the rebuild: recording `returnPosition`
    // (clamped to the recordings) becomes current, focused and shown; the
    // 0-based index to open, or -1 when there is no recording.
    int FocusAfterDelete(int returnPosition);

private:
    int ClampScroll(int scrollY) const;
    void BuildRows();
    std::array<GridCell, 2> RecordingRow(int position) const;
    bool Clickable(int row) const;
    int GroupOf(int position) const { return table_.Entry(position).groupNumber; }

    GridColours colours_;
    RecordingTable table_;
    std::vector<std::array<GridCell, 2>> rows_;
    GridView view_;
    int width_ = 0;
    int height_ = 0;
    int timeColumnWidth_ = 0;
    int current_ = 0;
    int currentGroup_ = -1;
    int step_ = 0;
    int direction_ = 0;
    bool doubleClick_ = false;
    bool gridChanging_ = false;
    bool skipFirstPlayNext_ = false;
};
