// A skinned button (CVxSkinButton) without its drawing: the mouse and key
// states, the check mode, and the frame of its picture strip they select.
//
// Frames (SkinPictures.h): disabled 3; pressed or checked 2, with the text
// moved by (2, 1); mouse over 1; else 0. The button is pressed while the mouse
// button that went down on it is held and the mouse is over it. Releasing over
// the button, or Space, clicks it: a toggle button flips its check, a radio
// button checks itself and the others of its group uncheck.
#pragma once

#include "frontend/LayoutGeometry.h"

// From the button's style when the picture is attached: an auto check box
// toggles, an auto radio button is a radio button.
enum class CheckMode { kNone, kToggle, kRadio };

// What a click did.
enum class ButtonClick {
    kNone,     // no click (released elsewhere, or disabled)
    kClicked,  // a plain button was clicked
    kToggled,  // a toggle button flipped its check
    kChecked,  // a radio button is checked: uncheck the other buttons of its group
};

class SkinButtonModel {
public:
    explicit SkinButtonModel(CheckMode mode = CheckMode::kNone) : mode_(mode) {}

    CheckMode Mode() const { return mode_; }
    bool Enabled() const { return enabled_; }
    bool Checked() const { return checked_; }
    bool MouseOver() const { return mouseOver_; }
    bool Pressed() const { return captured_ && mouseOver_; }

    // Disabling ends a press.
    void SetEnabled(bool enabled);
    void SetChecked(bool checked) { checked_ = checked; }

    void MouseEnter() { mouseOver_ = true; }
    void MouseLeave() { mouseOver_ = false; }
    void MouseDown();
    ButtonClick MouseUp();
    ButtonClick SpaceKey();

    int Frame() const;
    // Offset of the button's text: (2, 1) while pressed or checked.
    LayoutPoint TextOffset() const;

private:
    ButtonClick Click();

    CheckMode mode_;
    bool enabled_ = true;
    bool checked_ = false;
    bool mouseOver_ = false;
    bool captured_ = false;
};
