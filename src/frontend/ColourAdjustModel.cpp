/*
 * Holds the panel's fixed table of sliders, where a member pointer in each row names the stored
 * value it belongs to, so one set-up function serves them all.
 */
#include "frontend/ColourAdjustModel.h"

namespace {

constexpr ColourAdjustSlider kSliders[] = {
    {1140, 1146, kTextBrightness, -100, 100, &ColourAdjustValues::brightness},
    {1141, 1147, kTextContrast, -80, 100, &ColourAdjustValues::contrast},
    {1142, 1148, kTextSaturation, -100, 100, &ColourAdjustValues::saturation},
};

}  // namespace

std::span<const ColourAdjustSlider> ColourAdjustSliders() { return kSliders; }

void SetUpColourSlider(BitmapSliderModel& slider, const ColourAdjustSlider& which, const ColourAdjustValues& stored) {
    // The range comes first because SetPos clamps to it: under the default 0 to 100 a stored -50
    // would become 0.
    slider.SetRange(which.minimum, which.maximum);
    slider.SetPos(stored.*which.value);
    slider.SetMargins(0, 0, 0, 0);
    slider.SetPageSize(kColourAdjustPageSize);
}

LayoutRect ColourAdjustPanelRect(const LayoutRect& mainWindow) {
    return LayoutRect::FromSize(mainWindow.right, mainWindow.bottom - 160, 190, 160);
}
