// MainWindowModel: the rules of the main window's controls that hold
// whatever toolkit shows them — which commands the control and menu IDs
// stand for, what each UI state enables, the speed steps and when Snapshot
// is usable, the texts of the Play/Pause and Repeat buttons, the video
// view's context menu, the keys of the window, the position slider's range,
// the frame a step key goes to and the G-sensor window's cursor.
//
// UI states (SetUIState; the player group is 1002, 1001, 1004, 1003, 1095
// and 1096; the card-job buttons are 1112, 1121, 1113, 1124, 1125, 1126):
//   0 start-up    Open enabled; the player group and the card-job buttons
//                 disabled
//   2 no source   as 0, Open left as it is
//   3 card open   the player group and the card-job buttons enabled (also
//                 after a job)
//   7 job running Open, ToolBox 1014, list 1034 and grid 1033 disabled; the
//                 player group disabled but Stop, which stops the job; the
//                 card-job buttons disabled
//  10 files open  Open, 1002, 1001, 1004, 1096, 1095, 1124, 1125, 1126 and
//                 1113 enabled; Save, Delete and Repair video left as they are
//
// Speed index 0..8, 4 normal: fast forward goes up to 8, slow motion down
// to 0; Snapshot is usable at 4 only.
//
// Context menu of the video view. Outside full screen: Open, Play/Pause
// (107 "Pause" while playing, 108 "Play" otherwise), Stop, Snapshot, Fast
// Forward, Slow Motion, ToolBox, Map, G-Sensor; by UI state 0 only Open,
// Map and G-Sensor are usable, 2 all but the player's items, 3 and 10 all;
// during a job (7) the items follow the window's buttons (Stop, Map and
// G-Sensor usable). Snapshot only at speed 4. The window has no frame and so
// no system menu: its About item (411 "&About ORBPlayer") ends this menu,
// always usable. In full screen: Play/Pause,
// Fast Forward, Slow Motion and Ratio (152 "Full Screen (to maintain aspect
// ratio)" while the picture is stretched, 153 "Full screen (stretch)"
// otherwise), none disabled.
//
// Keys: Enter does nothing; Escape leaves full screen, and outside full
// screen closes the window; Space plays or pauses, Left and Right step 5
// seconds back or forward, F toggles full screen, Up and Down turn the
// volume up or down one step.
#pragma once

#include "app/StringCatalogue.h"

#include <optional>
#include <vector>

enum class UiState : int { kStartUp = 0, kNoSource = 2, kSourceOpen = 3, kJobRunning = 7, kFilesOpen = 10 };

// The window's commands; several control and menu IDs share one.
enum class WindowCommand {
    kOpen,
    kPlayPause,
    kStop,
    kSnapshot,
    kSave,
    kFastForward,
    kSlowMotion,
    kToolBox,
    kMinimise,
    kExit,
    kMap,
    kGSensor,
    kViewLarge,
    kViewMedium,
    kViewSmall,
    kRatio,
    kDelete,
    kUnlock,
    kKml,
    kRepairVideo,
    kUnitMph,
    kUnitKmh,
    kRotation,
    kRepeat,
    kColourAdjust,
    kAbout,
    kExportClip,
    kExportGpsTrack,
    kExportGSensor,
};

// The command of a button or menu ID; nullopt for other IDs.
std::optional<WindowCommand> CommandFor(int id);

// The video view's context menu items.
namespace menu_id {
inline constexpr int kOpen = 32862;
inline constexpr int kPlayPause = 32860;
inline constexpr int kStop = 32861;
inline constexpr int kSnapshot = 32863;
inline constexpr int kFastForward = 32864;
inline constexpr int kSlowMotion = 32865;
inline constexpr int kToolBox = 32866;
inline constexpr int kMap = 32815;
inline constexpr int kGSensor = 32867;
// In full screen.
inline constexpr int kFullScreenPlayPause = 32819;
inline constexpr int kFullScreenFast = 32838;
inline constexpr int kFullScreenSlow = 32839;
inline constexpr int kRatio = 32822;
// The exports of the recording being played.
inline constexpr int kExportClip = 32870;
inline constexpr int kExportGpsTrack = 32871;
inline constexpr int kExportGSensor = 32872;
// The system menu's About item.
inline constexpr int kAbout = 16;
}  // namespace menu_id

struct ControlEnable {
    int control = 0;
    bool enabled = false;
    bool operator==(const ControlEnable&) const = default;
};

// The controls a UI state enables and disables, in the order they are
// changed; controls not listed keep their state.
std::vector<ControlEnable> UiStateEffect(UiState state);

inline constexpr int kNormalSpeedIndex = 4;
inline constexpr int kFastestSpeedIndex = 8;
int FasterSpeed(int speedIndex);
int SlowerSpeed(int speedIndex);
constexpr bool SnapshotAllowedAt(int speedIndex) { return speedIndex == kNormalSpeedIndex; }

// The Play/Pause button's tooltip and the menu's text: "Play" while paused,
// "Pause" while playing.
StringId PlayPauseText(bool paused);
// The Repeat button's tooltip: what a click does (151 "Off repeat" while
// repeat is on, 150 "On repeat" while it is off).
StringId RepeatText(bool repeatOn);

struct MenuItem {
    int command = 0;
    StringId text = 0;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};

struct VideoMenuState {
    UiState uiState = UiState::kStartUp;
    bool playing = false;
    int speedIndex = kNormalSpeedIndex;
    bool fullScreen = false;
    bool stretch = true;
    bool recordingOpen = false;  // a recording is open in the player
};

std::vector<MenuItem> VideoContextMenu(const VideoMenuState& state);

enum class WindowKey { kEnter, kEscape, kSpace, kLeft, kRight, kUp, kDown, kF, kOther };
enum class KeyAction {
    kNone,     // not the window's key: the focused control has it
    kSwallow,  // taken, nothing happens
    kCloseWindow,
    kLeaveFullScreen,
    kToggleFullScreen,
    kPlayPause,
    kStepBack,
    kStepForward,
    kVolumeUp,
    kVolumeDown,
};
KeyAction ActionForKey(WindowKey key, bool fullScreen);

inline constexpr int kStepSeconds = 5;
inline constexpr int kVolumeLevels = 10;  // the volume slider's range is 0..10

// The frame a step of `seconds` (negative: back) goes to from `position` in a
// recording of `frames` frames lasting `lengthSeconds`, kept in the
// recording; nullopt when the recording has no length to step in.
std::optional<int> StepTarget(int position, int frames, double lengthSeconds, int seconds);

// The volume level after a volume key: one step, kept in 0..10.
int VolumeAfterKey(int level, bool up);

// UM_PLAY_LENGTH: the position slider's maximum for a recording of `frames`
// frames (0 for 0 or 1 frame).
int PositionSliderMaximum(int64_t frames);

// The G-sensor window's cursor x for the position slider's thumb at `thumbPixel`:
// pixel x 0.42 + 16.1 on a 1024 x 768 screen, pixel + 10 elsewhere.
double GSensorCursorX(int thumbPixel, bool screen1024x768);
