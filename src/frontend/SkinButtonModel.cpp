/*
 * Tracks a press from mouse down to release and turns it into a click result, which the caller
 * acts on. Mouse and Space both end in Click, the one place where a click changes the check state.
 */
#include "frontend/SkinButtonModel.h"

#include "frontend/SkinPictures.h"

void SkinButtonModel::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Without this, a release after re-enabling could still click.
    if (!enabled) captured_ = false;
}

void SkinButtonModel::MouseDown() {
    if (enabled_) captured_ = true;
}

ButtonClick SkinButtonModel::MouseUp() {
    // Evaluated before the capture is cleared; a release outside ends the press without a click.
    const bool released = captured_ && mouseOver_;
    captured_ = false;
    return released ? Click() : ButtonClick::kNone;
}

ButtonClick SkinButtonModel::SpaceKey() { return enabled_ ? Click() : ButtonClick::kNone; }

ButtonClick SkinButtonModel::Click() {
    switch (mode_) {
    case CheckMode::kToggle:
        checked_ = !checked_;
        return ButtonClick::kToggled;
    case CheckMode::kRadio:
        // Clicking a checked radio button reports kChecked again.
        checked_ = true;
        return ButtonClick::kChecked;
    case CheckMode::kNone:
        break;
    }
    return ButtonClick::kClicked;
}

int SkinButtonModel::Frame() const {
    // Tested first, so a disabled button hides its check.
    if (!enabled_) return kFrameDisabled;
    if (Pressed() || checked_) return kFramePressed;
    if (mouseOver_) return kFrameMouseOver;
    return kFrameNormal;
}

LayoutPoint SkinButtonModel::TextOffset() const {
    return enabled_ && (Pressed() || checked_) ? LayoutPoint{2, 1} : LayoutPoint{0, 0};
}
