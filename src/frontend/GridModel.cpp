/*
 * Turns the recording table into ready-made grid cells and keeps the current recording, its group,
 * the focus row and the scroll position in step as clicks, playback and deletes arrive. Loading a
 * list clears everything and makes recording 1 current, but the loaded recordings reach the cells
 * only when SetGridDate rebuilds the rows. The handlers then update the shared fields and return a
 * request for the window to carry out. The current recording is 1-based and equals its grid row,
 * while table positions are 0-based, hence the many steps of one between them.
 */
#include "frontend/GridModel.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint8_t kLockFlag02 = 0x02;
constexpr uint8_t kLockFlag08 = 0x08;

// The time column is the grid's width less the ID column and the room of
// the scroll bar; a grid narrower than 11 pixels keeps 50.
constexpr int kTimeColumnMargin = 72;
constexpr int kNarrowGrid = 11;

// Directions of CheckGridFileIndx.
constexpr int kSameRecording = 1;
constexpr int kBackward = 2;
constexpr int kForward = 3;

// The grid's start-time text: a single blank where a picture stands beside
// it, eight blanks where none does.
std::string GridTimeText(int64_t seconds, bool withPicture) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that cannot be converted gives an empty cell text.
    if (!localtime_r(&time, &local)) return {};
    char text[48];
    const size_t length =
        std::strftime(text, sizeof text, withPicture ? " %Y/%m/%d  %H:%M:%S " : "        %Y/%m/%d  %H:%M:%S ", &local);
    return std::string(text, length);
}

// Expects an attribute with at least one of the two flags set: whatever lacks 0x02 gets the 0x08
// picture. 0x0A gives the picture for both.
RowImage LockImage(uint8_t attribute) {
    const bool flag02 = (attribute & kLockFlag02) != 0;
    const bool flag08 = (attribute & kLockFlag08) != 0;
    if (flag02 && flag08) return RowImage::kLockedBothFlags;
    return flag02 ? RowImage::kLockedFlag02 : RowImage::kLockedFlag08;
}

}  // namespace

// With width and height still 0 this builds just the heading row, so row 0 exists before any
// source or size is known.
GridModel::GridModel(GridColours colours) : colours_(colours) { BuildRows(); }

std::optional<UserMessage> GridModel::BuildRecordingList(const std::vector<KVFileInfo>& list) {
    Clear();
    if (list.empty()) return user_message::kNoRecordings;
    table_ = RecordingTable(list);
    for (int k = 1; k < table_.Size(); ++k) {
        const FileTableEntry& previous = table_.Entry(k - 1);
        const FileTableEntry& entry = table_.Entry(k);
        DebugPrint("FW start time:%s\n", FormatTableTime(entry.startTime).c_str());
        DebugPrint("FW end time:%s\n", FormatTableTime(entry.endTime).c_str());
        DebugPrint("FW start-1 time:%s\n", FormatTableTime(previous.startTime).c_str());
        DebugPrint("FW end-1 time:%s\n", FormatTableTime(previous.endTime).c_str());
        DebugPrint("%d SWet=%s FWet=%s\n", k, FormatTableTime(entry.lineStart).c_str(),
                   FormatTableTime(entry.lineEnd).c_str());
    }
    // The rows are still the empty ones Clear built, and the group stays -1 until SetGridDate or a
    // later operation selects one.
    current_ = 1;
    return std::nullopt;
}

void GridModel::Clear() {
    table_ = RecordingTable();
    current_ = 0;
    currentGroup_ = -1;
    step_ = 0;
    direction_ = 0;
    doubleClick_ = false;
    gridChanging_ = false;
    skipFirstPlayNext_ = false;
    view_ = GridView{};
    // Comes after the table is emptied, because the rows are built from it. The grid's size is
    // kept.
    BuildRows();
}

void GridModel::SetGridSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// The outer minimum keeps the heading counted for a very small grid. A height of 263 gives 240 /
// 24 + 1 = 11.
int GridModel::VisibleRowCount() const { return std::max(1, (height_ - 23) / kRowHeight + 1); }

void GridModel::SetGridDate() {
    DebugPrint("CKVPLAYDlg::SetGridDate()\n");
    BuildRows();
    if (table_.Empty()) {
        view_.focusRow = 0;
        currentGroup_ = -1;
    } else {
        view_.focusRow = 1;
        currentGroup_ = 0;
    }
    // The limit depends on the number of rows, so the old position can be checked only after the
    // rebuild; a shorter list pulls it back.
    view_.scrollY = ClampScroll(view_.scrollY);
}

void GridModel::BuildRows() {
    // A width of 300 gives 228; widths from 11 to 72 give 0 rather than a negative column.
    timeColumnWidth_ = width_ < kNarrowGrid ? kIdColumnWidth : std::max(0, width_ - kTimeColumnMargin);
    // Blank rows fill a grid taller than its list: 3 recordings in a grid with room for 11 rows
    // still give 11 rows.
    const int count = std::max(table_.Size() + 1, VisibleRowCount());
    rows_.assign(static_cast<size_t>(count), {GridCell{{}, colours_.rowText, colours_.rowBackground},
                                              GridCell{{}, colours_.rowText, colours_.rowBackground}});
    rows_[0] = {GridCell{LoadLangString(kTextGridIdColumn), colours_.headingText, colours_.headingBackground},
                GridCell{LoadLangString(kTextDateTime), colours_.headingText, colours_.headingBackground}};
    for (int position = 0; position < table_.Size(); ++position)
        rows_[static_cast<size_t>(position + 1)] = RecordingRow(position);
}

std::array<GridCell, 2> GridModel::RecordingRow(int position) const {
    const FileTableEntry& entry = table_.Entry(position);
    ColorRef text = colours_.rowText;
    ColorRef background = colours_.rowBackground;
    RowImage image = RowImage::kNone;
    if (entry.IsLocked()) {
        text = colours_.lockedText;
        background = colours_.lockedBackground;
        image = LockImage(entry.attribute);
    }
    // Tested after the lock so that the damaged colours win, while a recording that is both keeps
    // its lock picture.
    if (entry.IsDamaged()) {
        text = colours_.damagedText;
        background = colours_.damagedBackground;
        if (!entry.IsLocked()) image = RowImage::kDamaged;
    }
    // The picture must be settled first, since it decides how many blanks lead the text.
    const std::string time = GridTimeText(entry.startTime, image != RowImage::kNone);
    return {GridCell{table_.GridId(position), text, background}, GridCell{time, text, background, image}};
}

GridCell GridModel::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column > 1)
        return GridCell{{}, colours_.rowText, colours_.rowBackground};
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// With 20 recordings and a height of 263 this is 20 * 24 - 242 = 238. It is never negative, which
// std::clamp in ClampScroll relies on for its upper bound.
int GridModel::MaxScroll() const { return std::max(0, (RowCount() - 1) * kRowHeight - (height_ - kHeadingHeight)); }

int GridModel::RowTop(int row) const { return row == 0 ? 0 : kHeadingHeight + (row - 1) * kRowHeight - view_.scrollY; }

// Inverse of RowTop: at scroll position 72, y = 45 gives (45 - 21 + 72) / 24 + 1 = 5, and
// RowTop(5) is 45 again. The result may be a blank filler row, which Clickable turns down.
int GridModel::RowAt(int y) const {
    if (y < 0) return -1;
    if (y < kHeadingHeight) return 0;
    const int row = (y - kHeadingHeight + view_.scrollY) / kRowHeight + 1;
    return row < RowCount() ? row : -1;
}

int GridModel::ClampScroll(int scrollY) const { return std::clamp(scrollY, 0, MaxScroll()); }

void GridModel::ScrolledTo(int scrollY) { view_.scrollY = ClampScroll(scrollY); }

void GridModel::ClearLocks(const std::vector<int>& positions) {
    for (const int position : positions) table_.ClearLock(position);
}

GridMapRequest GridModel::UpdateFileFocus(bool advance) {
    DebugPrint("CKVPLAYDlg::UpdateFileFocus\n");
    GridMapRequest map;
    // Also keeps the modulo below from dividing by zero.
    if (current_ == 0 || table_.Empty()) return map;
    const int count = table_.Size();
    const int index = current_ - 1;
    // The 1-based current number is already the 0-based position of its successor: of 5
    // recordings, current 2 gives 2 and current 5 gives 0.
    const int next = current_ % count;
    // Must be compared before the current recording moves; it is done even when the call does not
    // advance.
    if (GroupOf(next) != GroupOf(index)) map.state = GridMapState::kSetMark;
    // Past the last recording the number wraps to the first one, and the
    // grid is scrolled to the row that gets the focus.
    if (advance) current_ = next + 1;
    currentGroup_ = GroupOf(current_ - 1);
    UpdateGridScroll(current_ - 1, false);
    view_.focusRow = current_;
    return map;
}

void GridModel::UpdateGridScroll(int n, bool select) {
    DebugPrint("CKVPLAYDlg::UpdateGridScroll\n");
    if (select) view_.focusRow = n + 1;
    if (n == 0) {
        view_.scrollY = 0;
        return;
    }
    const int shown = (height_ - 23) / kRowHeight;
    const int first = view_.scrollY / kRowHeight;
    // With a height of 263, 10 rows are shown. From position 0, n = 9 leaves the view alone, while
    // n = 12 scrolls to (12 - 10) * 24 + 24 = 72, which puts recordings 3 to 12 on view.
    if (n < first || n - shown >= first) {
        // Row n becomes the last row shown: the rows above it, then a line down.
        view_.scrollY = ClampScroll(ClampScroll((n - shown) * kRowHeight) + kRowHeight);
    }
}

void GridModel::CheckGridFileIndx(int k) {
    DebugPrint("CKVPLAYDlg::CheckGridFileIndx\n");
    if (current_ == 0 || k < 1 || k > table_.Size()) return;
    // Step and direction are measured from the old current recording, so they come before the
    // assignment: from 3 to 7 gives step 4, forward.
    step_ = std::abs(k - current_);
    direction_ = k == current_ ? kSameRecording : (k > current_ ? kForward : kBackward);
    current_ = k;
    currentGroup_ = GroupOf(k - 1);
}

bool GridModel::Clickable(int row) const {
    return !table_.Empty() && !gridChanging_ && row >= 1 && row <= table_.Size();
}

GridClickResult GridModel::GridClick(int row, WindowSourceKind kind) {
    DebugPrint("CKVPLAYDlg::OnLButtonDownGrid\n");
    GridClickResult result;
    result.repeatOff = true;
    if (!Clickable(row)) return result;
    // Runs even for the click that is swallowed below, so its row becomes current although nothing
    // is reopened.
    CheckGridFileIndx(row);
    if (doubleClick_) {
        doubleClick_ = false;
        return result;
    }
    gridChanging_ = false;
    // The messages of the earlier opening are dropped with the reopen, so
    // the skip they were armed for can no longer apply.
    skipFirstPlayNext_ = false;
    view_.focusRow = row;
    result.action = kind == WindowSourceKind::kFile ? GridClickAction::kRestart : GridClickAction::kReopenPaused;
    result.recording = current_ - 1;
    result.map = {GridMapState::kReady, true};
    return result;
}

GridClickResult GridModel::GridDoubleClick(int row) {
    DebugPrint("CKVPLAYDlg::OnLDButtonDownGrid\n");
    GridClickResult result;
    if (!Clickable(row)) return result;
    // Armed for the click that ends the double-click; GridClick uses it up. The recording played
    // is the current one, set by the first click, and not one worked out from the row.
    doubleClick_ = true;
    currentGroup_ = GroupOf(current_ - 1);
    result.action = GridClickAction::kPlay;
    result.recording = current_ - 1;
    result.map.state = GridMapState::kReady;
    return result;
}

GridMapRequest GridModel::OnPlayNext(int index) {
    DebugPrint("CKVPLAYDlg::OnPlayNext %d\n", index);
    GridMapRequest map;
    if (current_ == 0 || index < 0 || index >= table_.Size()) return map;
    // The flag is spent on the first valid index whatever the outcome, but the request is dropped
    // only while recording 1 is current. An index out of range leaves it armed.
    if (skipFirstPlayNext_) {
        skipFirstPlayNext_ = false;
        if (current_ == 1) return map;
    }
    const bool several = table_.Size() > 1;
    const int group = GroupOf(index);
    // Compared with the group selected so far, so it must precede the update. A single recording
    // never asks for a mark or a line.
    if (several && group != currentGroup_) map.state = GridMapState::kSetMark;
    currentGroup_ = group;
    UpdateGridScroll(index, false);
    current_ = index + 1;
    view_.focusRow = current_;
    map.createLine = several && table_.Group(group).firstEntry == index;
    return map;
}

std::optional<GridDeleteStart> GridModel::BeginDelete() {
    const int row = view_.focusRow;
    if (table_.Empty() || gridChanging_ || row < 1 || row > table_.Size()) return std::nullopt;
    // The focus may have been moved by keyboard without changing the current recording, so the two
    // are brought together here.
    CheckGridFileIndx(row);
    GridDeleteStart start;
    start.returnPosition = row - 1;
    const RecordingGroup& group = table_.Group(GroupOf(row - 1));
    for (int position = group.firstEntry; position < group.firstEntry + group.entryCount; ++position)
        if (table_.Entry(position).IsLocked()) ++start.lockedInGroup;
    return start;
}

int GridModel::FocusAfterDelete(int returnPosition) {
    if (table_.Empty()) return -1;
    // The position may lie outside the shortened list: 7 with 5 recordings left becomes 4, and the
    // -1 that BuildJobRecords can return becomes 0.
    const int position = std::clamp(returnPosition, 0, table_.Size() - 1);
    UpdateGridScroll(position, true);
    CheckGridFileIndx(position + 1);
    return position;
}
