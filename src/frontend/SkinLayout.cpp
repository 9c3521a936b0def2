/*
 * Derives the main window's layout from a small set of state: view size, window origin, screen,
 * docking flags and the skin record. The setters and tool window calls change that state, and a
 * pass then works out the placements and stores them for the window to read back. ViewRect and
 * BodySize are computed afresh at each call, so the docking flags must be settled before any step
 * that depends on the window's height. Init comes first, because it supplies the screen and the
 * start position.
 */
#include "frontend/SkinLayout.h"

#include "frontend/SkinControls.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kViewTop = 36;
constexpr int kGridWidth = 932 - 640;      // the right column of the small view
constexpr int kColumnMargin = 3;           // the window's edge beyond the right column
constexpr int kBottomRows = 48;            // buttons and volume under the slider strip
// Equals kViewTop + kBottomRows (36 + 48), so heights counted from the view's top agree with those
// counted from its bottom: 720 + 11 + 84 and 756 + 11 + 48 both give 815. Change the three
// together.
constexpr int kLargeViewBottomRows = 84;   // the same at view size 0, counted from the view's top
constexpr int kButtonAreaReference = 752;  // B = H - 752: the rows follow the window's bottom
constexpr int kShortScreenGridCut = 60;    // screens 600 to 767 high
constexpr int kProgressBarHeight = 20;
constexpr int kFloatingToolStart = 300;                                       // the map's start area, 300 x 300
constexpr int kTaskbarReserve = 32;                                           // kept free at the screen's bottom
constexpr LayoutRect kLargeViewMap = LayoutRect::FromSize(0, 100, 290, 310);  // x from W - 300

}  // namespace

CObjLayout::CObjLayout(SkinRecord& skin, FrameSizeOf frameSize) : skin_(skin), frameSize_(std::move(frameSize)) {}

// Calls Pass directly, because Relayout would run BeginPass again and wipe the two visibility
// decisions made here.
RelayoutResult CObjLayout::Init(LayoutSize screen) {
    BeginPass();
    origin_ = skin_.windowOrigin;
    Show(ctl::kProgress, false);
    Show(ctl::kPositionSlider, skin_.showPositionSlider == 1);
    SetScreen(screen);
    ApplyScreenSize(skin_, screen_);
    return Pass(true);
}

RelayoutResult CObjLayout::Relayout(bool full) {
    BeginPass();
    return Pass(full);
}

// The steps of a pass. Steps whose results a later step of the same pass
// replaces (the first placing of the buttons and the volume) are left out:
// the window applies the final placements.
RelayoutResult CObjLayout::Pass(bool full) {
    RelayoutResult result;
    const LayoutRect view = ViewRect();
    Place(ctl::kView, view);
    result.viewResized = view.Width() != std::exchange(lastViewWidth_, view.Width());
    ComputeBody();
    ComputeProgressBar();
    Show(ctl::kGroupList, false);
    // Comes after ComputeBody, because an undocked window is placed beside the corrected origin,
    // and before the grid, buttons, volume and slider, whose positions depend on which tools are
    // docked.
    if (full) BringDockingIntoLine();
    ComputeTool(ToolWindow::kGSensor);
    ComputeGrid();
    ComputeBody();  // again: docking may have changed its height
    ComputeButtons();
    ComputeTool(ToolWindow::kMap);
    PlaceVolume();
    const int gridHeight = controls_[ctl::kGrid].rect.Height();
    result.gridHeightChanged = gridHeight != std::exchange(lastGridHeight_, gridHeight);
    ComputeSliderBar();
    return result;
}

// Clears the visibility decisions but keeps the rectangles, so a control the pass does not touch
// still reports its earlier place.
void CObjLayout::BeginPass() {
    for (auto& [id, placement] : controls_) placement.visibility = Visibility::kUnchanged;
}

void CObjLayout::Place(int controlId, const LayoutRect& rect) { controls_[controlId].rect = rect; }

void CObjLayout::Show(int controlId, bool shown) {
    controls_[controlId].visibility = shown ? Visibility::kShown : Visibility::kHidden;
}

// WindowRect follows the new size at once, because it is computed live; the control rectangles
// wait for the next pass.
void CObjLayout::SetViewSize(int viewSize) { viewSize_ = std::clamp(viewSize, 0, kViewSizeCount - 1); }

void CObjLayout::SetWindowOrigin(LayoutPoint screenPosition) { origin_ = screenPosition; }

void CObjLayout::CentreOnScreen() {
    const LayoutSize body = BodySize();
    origin_ = {(screen_.size.width - body.width) / 2, (screen_.size.height - body.height) / 2};
}

void CObjLayout::SetScreen(LayoutSize screen) { screen_.size = screen; }

std::optional<int> CObjLayout::ViewSizeForBodyDoubleClick() const {
    if (!screen_.OffersAllViewSizes()) return std::nullopt;
    return viewSize_ != 0 ? 0 : 2;
}

ControlPlacement CObjLayout::Control(int controlId) const {
    const auto found = controls_.find(controlId);
    return found == controls_.end() ? ControlPlacement{} : found->second;
}

int CObjLayout::ButtonPicture(int controlId) const { return ButtonPictureId(controlId, paused_, repeatOn_); }

// --- the items ---

LayoutRect CObjLayout::ViewRect() const {
    return LayoutRect::FromSize({viewSize_ == 0 ? 0 : 1, kViewTop}, ViewPictureSize(viewSize_));
}

// At view size 2 with an 11-pixel slider strip this gives 641 + 292 + 3 = 936 by 11 + 396 + 48 =
// 455. A docked G-sensor strip adds its height at sizes 1 and 2 on every screen, 1024 x 768
// included.
LayoutSize CObjLayout::BodySize() const {
    const LayoutRect view = ViewRect();
    if (viewSize_ == 0) return {view.Width(), view.Height() + skin_.sliderHeight + kLargeViewBottomRows};
    const int gsensor = DockedOpen(ToolWindow::kGSensor) ? skin_.gsensorStrip.Height() : 0;
    return {view.right + kGridWidth + kColumnMargin, skin_.sliderHeight + view.bottom + kBottomRows + gsensor};
}

// Moves the origin and leaves the size alone. Comparing the origin with the overflow asks whether
// the window fits at all: x < x + W - S holds exactly when W > S. A window that fits is pushed
// back to touch the edge; one that does not starts at 1 (left) or 0 (top). With x = 200, W = 936
// and S = 1024 the overflow is 112 and x becomes 88.
void CObjLayout::ComputeBody() {
    const LayoutSize body = BodySize();
    if (!screen_.KeepsWindowOnScreen()) return;
    const int rightOverflow = origin_.x + body.width - screen_.size.width;
    if (rightOverflow > 0) origin_.x = origin_.x < rightOverflow ? 1 : screen_.size.width - body.width;
    const int bottomOverflow = origin_.y + body.height - (screen_.size.height - kTaskbarReserve);
    if (bottomOverflow > 0) origin_.y = origin_.y < bottomOverflow ? 0 : origin_.y - bottomOverflow;
}

bool CObjLayout::DockedOpen(ToolWindow tool) const {
    const ToolState& state = StateOf(tool);
    return state.open && state.docked;
}

// The right column beside the view (view sizes 1 and 2): a docked map on top,
// on a 1024 x 768 screen a docked G-sensor window under it, then the grid.
int CObjLayout::DockColumnWidth() const { return BodySize().width - ViewRect().right - 2; }

void CObjLayout::ComputeGrid() {
    // The old rectangle stays in place while the grid is hidden, so switching to view size 0 does
    // not report a changed grid height.
    if (viewSize_ == 0) {
        Show(ctl::kGrid, false);
        return;
    }
    const LayoutRect view = ViewRect();
    int top = view.top;
    if (DockedOpen(ToolWindow::kMap)) top += DockColumnWidth();
    if (screen_.Is1024x768() && DockedOpen(ToolWindow::kGSensor)) top += skin_.gsensorStrip.Height();
    // Works out as H - 48, since view.top is 36. With H = 455 and a docked map the grid runs from
    // 36 + 293 = 329 to 407. The max below turns a column without room into zero height instead of
    // a negative one.
    const int bottom =
        view.top + BodySize().height - kLargeViewBottomRows - (screen_.IsShort() ? kShortScreenGridCut : 0);
    Place(ctl::kGrid, {view.right, top, view.right + kGridWidth, std::max(top, bottom)});
    Show(ctl::kGrid, true);
}

void CObjLayout::ComputeProgressBar() {
    const LayoutRect view = ViewRect();
    const int width = viewSize_ == 0 ? BodySize().width - 2 : view.Width();
    Place(ctl::kProgress, LayoutRect::FromSize(view.left, view.bottom - kProgressBarHeight, width, kProgressBarHeight));
}

void CObjLayout::ComputeSliderBar() {
    const LayoutRect view = ViewRect();
    const bool underDockedGSensor = viewSize_ != 0 && !screen_.Is1024x768() && DockedOpen(ToolWindow::kGSensor);
    const int top = view.bottom + (underDockedGSensor ? skin_.gsensorStrip.Height() : 0);
    Place(ctl::kPositionSlider, LayoutRect::FromSize(view.left, top, view.Width(), skin_.sliderHeight));
}

void CObjLayout::ComputeButtons() {
    const LayoutSize body = BodySize();
    const LayoutRect view = ViewRect();
    const int rowTop = body.height - kButtonAreaReference + skin_.buttonRowOffset;
    // Origins of slot k of each group.
    const auto origin = [&](int group, int k) -> LayoutPoint {
        switch (group) {
        case 0:
            return {body.width - 50 - 25 * k, 1};
        case 1:
            return {view.right - 33 - 25 * k - (viewSize_ == 0 ? 220 : 0), view.top - 16};
        case 2:
            return {298 + 45 * k, rowTop};
        case 3:
            return {16 + 45 * k, rowTop};
        default:
            return {body.width - (8 * 24 + 16) + 24 * k, rowTop};
        }
    };
    // Groups 0 and 1 run leftwards from the right, the others rightwards: at W = 936 group 0
    // starts at x = 886, then 861. Sizes come from the picture for the current paused and repeat
    // state.
    for (int group = 0; group < kButtonGroupCount; ++group) {
        const auto members = ButtonGroup(group);
        for (int k = 0; k < static_cast<int>(members.size()); ++k)
            Place(members[k], LayoutRect::FromSize(origin(group, k), frameSize_(ButtonPicture(members[k]))));
    }
    for (const int unit : {ctl::kUnitMph, ctl::kUnitKmh}) {
        // The skin's positions are indexed by control ID counted from kDelete, so these IDs must
        // keep their distance from it.
        const LayoutPoint position = skin_.skinButtons[unit - ctl::kDelete];
        Place(unit, LayoutRect::FromSize(position, frameSize_(ButtonPicture(unit))));
    }
    for (const int dock : {ctl::kDockRight, ctl::kDockLeft}) {
        Place(dock, LayoutRect::FromSize({0, 0}, frameSize_(ButtonPicture(dock))));
        Show(dock, false);
    }

    for (const int shown :
         {ctl::kDelete, ctl::kUnlock, ctl::kRepairVideo, ctl::kRotation, ctl::kRepeat, ctl::kColourAdjust})
        Show(shown, true);
    Show(ctl::kMap, skin_.gpsFeatures == 1);
    Show(ctl::kKml, skin_.gpsFeatures == 1);
    Show(ctl::kGSensor, skin_.gsensorButton == 1);
    for (const int viewSizeButton : ButtonGroup(1)) Show(viewSizeButton, screen_.OffersAllViewSizes());
}

void CObjLayout::PlaceVolume() {
    const int height = BodySize().height;
    speakerIcon_ = LayoutRect::FromSize(540, height - 26, 16, 16);
    Place(ctl::kVolumeSlider, LayoutRect::FromSize(560, height - 25, 100, 13));
    Show(ctl::kHiddenStatic, false);
}

LayoutRect CObjLayout::DockedRect(ToolWindow tool) const {
    const LayoutSize body = BodySize();
    const LayoutRect view = ViewRect();
    const int stripHeight = skin_.gsensorStrip.Height();
    if (tool == ToolWindow::kMap) {
        if (viewSize_ == 0) return kLargeViewMap.Moved(body.width - 300, 0);
        // 292 + 3 - 2 = 293 at view sizes 1 and 2. At size 0 the window ends at the view's right
        // edge and the width would be -2, so that case returns first.
        const int side = DockColumnWidth();
        return LayoutRect::FromSize(view.right, view.top, side, side);
    }
    // OpenTool stores this rectangle even though the next full pass undocks the strip at view size
    // 0: its size, the window's full width, becomes the floating window's size.
    if (viewSize_ == 0)
        return LayoutRect::FromSize(0, body.height - stripHeight - kBottomRows, body.width, stripHeight);
    if (screen_.Is1024x768()) {
        const int top = view.top + (DockedOpen(ToolWindow::kMap) ? DockColumnWidth() : 0);
        return LayoutRect::FromSize(view.right, top, DockColumnWidth(), stripHeight);
    }
    return LayoutRect::FromSize(view.left + 1, view.bottom, view.Width() - 3, stripHeight);
}

void CObjLayout::ComputeTool(ToolWindow tool) {
    ToolState& state = StateOf(tool);
    if (state.open && state.docked) state.dockedRect = DockedRect(tool);
}

// Dock runs only when the wanted state differs from the present one, so a floating window the user
// has moved is not put back beside the main window at every full pass.
void CObjLayout::BringDockingIntoLine() {
    for (const ToolWindow tool : {ToolWindow::kMap, ToolWindow::kGSensor}) {
        const ToolState& state = StateOf(tool);
        if (!state.open) continue;
        const bool docked = viewSize_ != 0 && !state.floating;
        if (docked != state.docked) Dock(tool, docked);
    }
}

// Undocking takes the size of the last docked rectangle and replaces any earlier floating place.
// Docking sets just the flag; ComputeTool fills in the rectangle later in the pass.
void CObjLayout::Dock(ToolWindow tool, bool docked) {
    ToolState& state = StateOf(tool);
    if (!docked) state.floatingRect = BesideTheWindow(tool, state.dockedRect.Size());
    state.docked = docked;
}

// The map beside the window's right edge at the view's height, else beside
// its left edge; the G-sensor strip under the window, else above it; where
// neither side has room, at the screen's edge on the first side.
LayoutRect CObjLayout::BesideTheWindow(ToolWindow tool, LayoutSize size) const {
    const LayoutRect window = WindowRect();
    const int screenBottom = screen_.size.height - kTaskbarReserve;
    if (tool == ToolWindow::kMap) {
        // For a map 293 wide on a screen 1366 wide: a 936-wide window at x = 300 leaves no room on
        // the right but enough on the left, giving x = 7. At x = 200 neither side fits, so the map
        // goes to 1366 - 293 = 1073 and overlaps the window.
        int x = window.right;
        if (x + size.width > screen_.size.width)
            x = window.left >= size.width ? window.left - size.width : screen_.size.width - size.width;
        return LayoutRect::FromSize({x, window.top + kViewTop}, size);
    }
    int y = window.bottom;
    if (y + size.height > screenBottom)
        y = window.top >= size.height ? window.top - size.height : screenBottom - size.height;
    return LayoutRect::FromSize({window.left, y}, size);
}

void CObjLayout::OpenTool(ToolWindow tool) {
    ToolState& state = StateOf(tool);
    state.open = true;
    if (tool == ToolWindow::kGSensor) {
        // Created without caption and frame: docked, wherever the next full
        // pass puts it.
        state.floating = false;
        state.docked = true;
        state.dockedRect = DockedRect(tool);
        return;
    }
    // The map window starts as a captioned window; a full pass docks it unless
    // the user chose to float it.
    state.docked = false;
    // CloseTool keeps this rectangle, so a reopened map returns to its last floating place; the
    // start area serves a map that has none yet.
    if (state.floatingRect.Empty())
        state.floatingRect = LayoutRect::FromSize(origin_.x + skin_.mapStart.x, origin_.y + skin_.mapStart.y,
                                                  kFloatingToolStart, kFloatingToolStart);
}

void CObjLayout::CloseTool(ToolWindow tool) { StateOf(tool).open = false; }

// Refused at view size 0, where a full pass undocks the tools whatever the flag says.
bool CObjLayout::ToggleMapDocking() {
    if (viewSize_ == 0 || !map_.open) return false;
    map_.floating = !map_.floating;
    return true;
}

void CObjLayout::MoveFloatingTool(ToolWindow tool, const LayoutRect& screenRect) {
    ToolState& state = StateOf(tool);
    if (!state.docked) state.floatingRect = screenRect;
}

ToolWindowPlacement CObjLayout::Tool(ToolWindow tool) const {
    const ToolState& state = StateOf(tool);
    return {state.open, state.docked, state.docked ? state.dockedRect : state.floatingRect};
}
