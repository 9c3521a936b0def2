/*
 * Creates the skin's widgets with new and returns them unplaced; a non-null parent deletes them,
 * so callers keep plain pointers.
 */
#include "gui/ControlFactory.h"

namespace controls {

CVxSkinButton* MakeButton(int controlId, QWidget* parent) {
    auto* button = new CVxSkinButton(controlId, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

CBitmapSlider* MakeSlider(int controlId, const SliderLook& look, QWidget* parent) {
    auto* slider = new CBitmapSlider(controlId, parent);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->SetLook(look);
    return slider;
}

CTextProgressCtrl* MakeProgressBar(int controlId, const SkinRecord& skin, QWidget* parent) {
    auto* bar = new CTextProgressCtrl(controlId, parent);
    bar->SetRange(0, 100);
    bar->SetPos(0);
    bar->SetColours(ToQColor(skin.progressBar), ToQColor(skin.progressBack), ToQColor(skin.progressTextOverBack),
                    ToQColor(skin.progressTextOverBar));
    // Starts hidden at 0 of 100, so whoever starts a job has to show it as well as move it.
    bar->hide();
    return bar;
}

}  // namespace controls
