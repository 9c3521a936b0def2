// The job progress bar (CTextProgressCtrl, control 1010) without its
// drawing: its range and position, how much of the control the bar fills
// and the text centred over it.
//
// The bar fills the control from the left, width x (position - min) /
// (max - min) pixels; the rest shows the background colour. The text is the
// percentage "%d%%", or the control's own text when one is set; it is drawn
// in one colour over the bar and in another over the background.
#pragma once

#include <string>

class TextProgressModel {
public:
    // Defaults 0 to 100; a maximum below the minimum counts as the minimum.
    // The position is clamped into the new range.
    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // Clamps to the range. True when a control `controlWidth` pixels wide
    // shows something else afterwards (the bar's width or its text), so
    // that a step too small to move the bar or the number costs no repaint.
    bool SetPos(int position, int controlWidth);
    int Pos() const { return position_; }

    // 0 to 100; 0 for an empty range.
    int Percent() const;
    // The bar's width in a control `controlWidth` pixels wide.
    int BarWidth(int controlWidth) const;
    // The centred text: `ownText` when it is not empty, else "<percent>%".
    std::string Text(const std::string& ownText) const;

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};
