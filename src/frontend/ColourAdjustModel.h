// The colour adjust panel (dialog 270) without its window: its three sliders
// with their ranges and labels, the reset, and where the panel opens.
//
// The three values live in the main window (all 0 at start-up). A panel that
// opens sets its sliders from them and hands them to the player; every slider
// message and the reset hand the three positions to the player again. Closing
// with Escape, the close box or command 2 stores the positions in the main
// window; closing with the main window's command 1127 does not, so the next
// panel starts from the values stored before.
#pragma once

#include "app/StringIds.h"

#include "frontend/BitmapSliderModel.h"
#include "frontend/LayoutGeometry.h"

#include <span>

struct ColourAdjustValues {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    friend bool operator==(const ColourAdjustValues&, const ColourAdjustValues&) = default;
};

struct ColourAdjustSlider {
    int controlId = 0;
    int labelId = 0;        // the static beside it
    StringId stringId = 0;  // the label's text
    int minimum = 0;
    int maximum = 0;
    int ColourAdjustValues::*value = nullptr;
};

// Brightness 1140 (label 1146, "Brightness" 180) -100 to 100, contrast 1141
// (1147, "Contrast" 181) -80 to 100, saturation 1142 (1148, "Saturation" 182)
// -100 to 100, in this order.
std::span<const ColourAdjustSlider> ColourAdjustSliders();

inline constexpr int kColourAdjustPageSize = 25;
inline constexpr ColourAdjustValues kColourAdjustReset{};  // reset: all three 0
inline constexpr StringId kColourAdjustCaption = kTextColorAdjust;
inline constexpr int kColourResetLabel = 1149;  // "Reset" (kTextReset) beside reset button 1
inline constexpr StringId kColourResetString = kTextReset;

// A slider of the panel as it opens: the range, the stored value as its
// position, margins 0, page size 25.
void SetUpColourSlider(BitmapSliderModel& slider, const ColourAdjustSlider& which, const ColourAdjustValues& stored);

// The panel opens on the screen beside the main window's lower right corner:
// left edge at the window's right edge, top 160 above its bottom, 190 x 160.
LayoutRect ColourAdjustPanelRect(const LayoutRect& mainWindow);
