// The controls of the main window that the skin places and decorates: their
// IDs (also their object names, "ctl_<id>"), the six button groups the layout
// places together, each button's picture and the tooltips set when the
// layout is built.
#pragma once

#include "app/StringIds.h"

#include <optional>
#include <span>

namespace ctl {
inline constexpr int kOpen = 32786;
inline constexpr int kStop = 1001;
inline constexpr int kPlayPause = 1002;
inline constexpr int kSave = 1003;
inline constexpr int kSnapshot = 1004;
inline constexpr int kProgress = 1010;
inline constexpr int kExit = 1011;
inline constexpr int kToolBox = 1014;
inline constexpr int kMinimise = 1015;
inline constexpr int kGrid = 1033;
inline constexpr int kGroupList = 1034;
inline constexpr int kView = 1078;
inline constexpr int kPositionSlider = 1088;
inline constexpr int kVolumeSlider = 1090;
inline constexpr int kSlow = 1095;
inline constexpr int kFast = 1096;
inline constexpr int kDelete = 1112;
inline constexpr int kUnlock = 1113;
inline constexpr int kGSensor = 1114;
inline constexpr int kMap = 1115;
inline constexpr int kViewLarge = 1116;
inline constexpr int kViewMedium = 1117;
inline constexpr int kViewSmall = 1118;
inline constexpr int kUnitMph = 1119;  // shown while the unit is km/h
inline constexpr int kUnitKmh = 1120;  // shown while the unit is mph
inline constexpr int kRepairVideo = 1121;
inline constexpr int kDockRight = 1122;  // dock buttons: exist, never shown
inline constexpr int kDockLeft = 1123;
inline constexpr int kKml = 1124;
inline constexpr int kRotation = 1125;
inline constexpr int kRepeat = 1126;
inline constexpr int kColourAdjust = 1127;
inline constexpr int kHiddenStatic = 1136;
inline constexpr int kColourReset = 1;  // the colour adjust panel's reset button
}  // namespace ctl

// The button groups, members in slot order:
//   0 exit, minimise               1 view sizes 0, 1, 2
//   2 slow, stop, play, fast       3 open, snapshot, save, delete, ToolBox
//   4 repeat, rotation, KML, map, G-sensor, repair video, unlock, colour adjust
// (A sixth group of dock buttons is never bound to its controls and places
// nothing.)
inline constexpr int kButtonGroupCount = 5;
std::span<const int> ButtonGroup(int group);

// The picture (bitmap ID, SkinPictures.h) of a skinned button: 1002 shows 153
// while paused and 152 while playing, 1126 shows 258 while repeat is on and
// 257 while it is off. 0 for a control without a picture.
int ButtonPictureId(int controlId, bool paused, bool repeatOn);

// A tooltip as the layout sets it: a catalogue string, a literal, or a
// catalogue string put into a format ("%s 180").
struct ButtonTooltip {
    StringId stringId = 0;  // 0: use `literal`
    const char* literal = nullptr;
    const char* format = nullptr;  // with stringId: the string goes into this format
};

// The tooltip a button gets when the layout is built (1002 and 1126 change
// theirs with the play and repeat states, in the main window).
std::optional<ButtonTooltip> InitialTooltip(int controlId);
