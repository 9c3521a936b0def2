// The layout of the skinned main window (CObjLayout) as a model: it computes
// the rectangle and the visibility of every child of the main window, the
// main window's own rectangle on the screen, the docking state and rectangle
// of the map and G-sensor windows, and each button's picture, for the view
// size, the screen and the docking state. The window applies what it
// computes and tells it what changed (view size, window moved, tool window
// opened, closed or moved, play and repeat state).
//
// The layout's items (CiView, CiBody, CiFileGrid, CiFileList, CiGoogleMap,
// CiGSensor, CiProgressBar, CiSliderBar, CiButton and the volume) are its
// Compute functions; a pass runs them in the order of the window's layout
// pass and keeps only their final placements.
//
// All rectangles are in pixels at 1x scale, in the main window's client
// coordinates (the skinned window has no frame), except the main window's own
// rectangle and a floating tool window's, which are on the screen.
//
// The rectangles for view size v (view = the video view's rectangle, W and H
// the window's width and height):
//
//   video view 1078   v = 0: (0, 36) 1280 x 720; v = 1: (1, 36) 848 x 480;
//                     v = 2: (1, 36) 640 x 360
//   window            v = 0: W = 1280, H = 720 + 11 + 84;
//                     v = 1, 2: W = view right + 292 + 3 (936 at v = 2),
//                     H = view bottom + 11 + 48, and 54 more while the G-sensor
//                     window is docked
//   grid 1033         v = 0: hidden; v = 1, 2: the right column (x = view
//                     right, 292 wide) from the view's top, or from below the
//                     tool windows docked in the column, down to H - 48
//                     (60 higher on screens 600 to 767 high)
//   progress bar 1010 20 high ending at the view's bottom; x = view left;
//                     W - 2 wide at v = 0, else as wide as the view
//   position slider 1088  under the view, as wide as it, 11 high (the skin);
//                     at v = 1, 2 54 lower while the G-sensor window is docked
//                     under the view
//   docked map        v = 0: (W - 300, 100) 290 x 310; v = 1, 2: the top of
//                     the right column, as high as it is wide (W - view right - 2)
//   docked G-sensor   v = 0: (0, H - 54 - 48), W x 54; v = 1, 2: under the
//                     view, (view left + 1, view bottom), view width - 3 wide;
//                     on a screen of exactly 1024 x 768 in the right column
//                     under a docked map instead (at the column's top without
//                     one), as wide as the column; 54 high (the skin)
//   buttons           B = H - 752 (the button area's top), rows at B + 720:
//                     group 0 exit, minimise at x = W - 50 - 25 k, y = 1;
//                     group 1 view sizes at x = view right - 33 - 25 k (220
//                       further left at v = 0), y = view top - 16;
//                     group 2 transport at x = 298 + 45 k;
//                     group 3 open ... ToolBox at x = 16 + 45 k;
//                     group 4 at x = W - (8 x 24 + 16) + 24 k;
//                     1119 and 1120 at their skin positions;
//                     each button as large as one frame of its picture
//   speaker icon, volume slider 1090: (540, H - 26) 16 x 16 and
//                     (560, H - 25) 100 x 13; control 1136 hidden
//
// Visibility: the grid shows at view sizes 1 and 2, the group list 1034
// never; buttons 1112, 1113, 1116 to 1118, 1121, 1125, 1126 and 1127 show,
// 1115 and 1124 with the skin's GPS features, 1114 with its G-sensor button;
// 1116 to 1118 hide on screens up to 1024 wide or less than 768 high; the
// dock buttons 1122 and 1123 never show; the speed-unit buttons 1119 and 1120
// are shown by the GPS panel. Start-up hides the progress bar and shows the
// position slider when the skin says so. Visibility a pass does not decide
// is left as it is (the progress bar during a job).
//
// After the window's rectangle is computed, on screens 641 to 1999 pixels
// wide, the window is kept on the screen: when its right edge passes the
// screen's width its left edge becomes 1 (when it was nearer the left edge
// than the overflow) or screen width - window width; when its bottom passes
// screen height - 32 its top becomes 0 (likewise) or moves up by the overflow.
//
// Docking. A docked tool window is a child of the main window without caption
// and frame, placed by the layout; a floating one is a captioned window of its
// own that keeps its place and size on the screen. Each has a floating flag,
// the user's choice: the G-sensor window opens docked; the map window opens
// docked the first time and afterwards as it was last chosen, and swaps the
// choice on UM_DOCK_TOGGLE. A full relayout brings the windows into line:
// at view size 0 a docked window is undocked (there is no room beside the
// picture), at view sizes 1 and 2 each window follows its floating flag (so a
// window undocked for view size 0 docks again). An undocked window goes
// beside the main window, so that it covers neither the picture, the list
// nor the buttons: the map right of the window at the view's height (left of
// it when the screen has no room on the right), the G-sensor strip under the
// window (above it when there is no room under it), on the screen. It keeps
// its client size; the window manager adds its frame.
#pragma once

#include "frontend/LayoutGeometry.h"
#include "frontend/SkinPictures.h"
#include "frontend/SkinRecord.h"

#include <functional>
#include <map>
#include <optional>

enum class ToolWindow { kMap, kGSensor };

// What a layout pass decided about a control's visibility.
enum class Visibility { kUnchanged, kShown, kHidden };

struct ControlPlacement {
    LayoutRect rect;  // client coordinates
    Visibility visibility = Visibility::kUnchanged;
    friend bool operator==(const ControlPlacement&, const ControlPlacement&) = default;
};

struct ToolWindowPlacement {
    bool open = false;    // the window exists; an open window is shown after a pass
    bool docked = false;  // a child of the main window
    // Docked: client coordinates of the main window. Floating: the window's
    // client area on the screen.
    LayoutRect rect;
    friend bool operator==(const ToolWindowPlacement&, const ToolWindowPlacement&) = default;
};

struct RelayoutResult {
    bool viewResized = false;        // the view's width changed: repaint the window once, as a whole
    bool gridHeightChanged = false;  // the grid's height changed: rebuild its rows
};

class CObjLayout {
public:
    // The size of one frame of a button picture (bitmap ID); the window passes
    // the sizes of the pictures it loaded, replacing files included.
    using FrameSizeOf = std::function<LayoutSize(int pictureId)>;

    explicit CObjLayout(SkinRecord& skin, FrameSizeOf frameSize = BuiltInFrameSize);

    // Start-up: the screen's size rules (window height, the short and the
    // 1024 x 768 screens), the window at the skin's start position, the
    // progress bar hidden, the position slider shown by the skin, then
    // Relayout(true).
    RelayoutResult Init(LayoutSize screen);
    // One layout pass; `full` also brings the tool windows' docking into line.
    RelayoutResult Relayout(bool full);

    // The window's state the layout reads.
    void SetViewSize(int viewSize);
    int ViewSize() const { return viewSize_; }
    void SetWindowOrigin(LayoutPoint screenPosition);  // the user moved the window
    void CentreOnScreen();
    void SetScreen(LayoutSize screen);  // the window moved to another screen
    void SetPaused(bool paused) { paused_ = paused; }
    void SetRepeatImage(bool on) { repeatOn_ = on; }

    // Tool windows: opened and closed by the window (then Relayout(true)).
    void OpenTool(ToolWindow tool);
    void CloseTool(ToolWindow tool);
    // UM_DOCK_TOGGLE: swaps the map's floating flag when the map is open and
    // the view size is not 0; true when swapped (then Relayout(true)).
    bool ToggleMapDocking();
    // The user moved or resized a floating tool window (screen coordinates).
    void MoveFloatingTool(ToolWindow tool, const LayoutRect& screenRect);

    // Full screen: a double-click on the view (or Escape while in full screen)
    // toggles it. In full screen the view covers the screen; leaving it puts
    // the view back at its layout rectangle. Returns the new state.
    bool ToggleFullScreen() { return fullScreen_ = !fullScreen_; }
    bool FullScreen() const { return fullScreen_; }
    LayoutRect FullScreenRect() const { return LayoutRect::FromSize({0, 0}, screen_.size); }

    // A double-click on the window's body, on screens that offer every view
    // size: view size 0, or 2 from 0. Nothing on other screens.
    std::optional<int> ViewSizeForBodyDoubleClick() const;

    // Results of the last pass.
    LayoutRect WindowRect() const { return LayoutRect::FromSize(origin_, BodySize()); }
    const std::map<int, ControlPlacement>& Controls() const { return controls_; }
    ControlPlacement Control(int controlId) const;
    ToolWindowPlacement Tool(ToolWindow tool) const;
    int ButtonPicture(int controlId) const;
    LayoutRect SpeakerIcon() const { return speakerIcon_; }  // icon 191
    SliderLook PositionSlider() const { return PositionSliderLook(ViewRect().Width()); }
    const SkinScreen& Screen() const { return screen_; }
    const SkinRecord& Skin() const { return skin_; }

private:
    struct ToolState {
        bool open = false;
        bool floating = false;  // the user's choice
        bool docked = false;    // the window's state
        LayoutRect dockedRect;
        LayoutRect floatingRect;
    };

    RelayoutResult Pass(bool full);
    void BeginPass();
    void Place(int controlId, const LayoutRect& rect);
    void Show(int controlId, bool shown);

    // The items, each computing its rectangle from the state.
    LayoutRect ViewRect() const;
    LayoutSize BodySize() const;
    void ComputeBody();
    void ComputeGrid();
    void ComputeProgressBar();
    void ComputeSliderBar();
    void ComputeButtons();
    void PlaceVolume();
    LayoutRect DockedRect(ToolWindow tool) const;
    void ComputeTool(ToolWindow tool);
    void BringDockingIntoLine();
    void Dock(ToolWindow tool, bool docked);
    LayoutRect BesideTheWindow(ToolWindow tool, LayoutSize size) const;

    int DockColumnWidth() const;
    bool DockedOpen(ToolWindow tool) const;
    ToolState& StateOf(ToolWindow tool) { return tool == ToolWindow::kMap ? map_ : gsensor_; }
    const ToolState& StateOf(ToolWindow tool) const { return tool == ToolWindow::kMap ? map_ : gsensor_; }

    SkinRecord& skin_;
    FrameSizeOf frameSize_;
    SkinScreen screen_;
    int viewSize_ = kStartViewSize;
    LayoutPoint origin_;
    bool paused_ = false;
    bool repeatOn_ = false;
    bool fullScreen_ = false;
    ToolState map_;
    ToolState gsensor_;
    std::map<int, ControlPlacement> controls_;
    LayoutRect speakerIcon_;
    int lastViewWidth_ = 0;
    int lastGridHeight_ = 0;
};
