// The main window's buttons, sliders and job progress bar, made in one
// place: the skin's widgets, each carrying its design ID as its object name
// ("ctl_1002") and taking no keyboard focus, so that the window's keys work
// wherever the mouse was last.
#pragma once

#include "frontend/SkinRecord.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CTextProgressCtrl.h"
#include "gui/skin/CVxSkinButton.h"

namespace controls {

// A button of the skin; the layout gives it its picture.
CVxSkinButton* MakeButton(int controlId, QWidget* parent);

// A slider of the skin with `look`. Its notices (UM_SLIDER_DRAG and
// UM_SLIDER_DROP) are posted to `parent`.
CBitmapSlider* MakeSlider(int controlId, const SliderLook& look, QWidget* parent);

// The job progress bar: 0..100 in the skin's colours, hidden.
CTextProgressCtrl* MakeProgressBar(int controlId, const SkinRecord& skin, QWidget* parent);

}  // namespace controls
