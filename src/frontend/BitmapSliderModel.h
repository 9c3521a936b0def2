// A bitmap slider (CBitmapSlider) without its drawing: range, position, page
// size, margins, the thumb's pixel position, dragging and keys, and the
// messages it posts to its parent (wParam the slider's control ID, lParam
// the position):
//   UM_SLIDER_DRAG (10449) while the thumb is dragged and its pixel changes;
//   UM_SLIDER_DROP (10450) when the mouse button is released, or a key moved
//   the thumb. Keys never post UM_SLIDER_DRAG.
//
// Pixels run along the slider: x for a horizontal slider, y for a vertical
// one (with the top and bottom margins and the thumb's height). With
// track = length - low margin - high margin - thumb length:
//   pixel(v) = low margin + (v - min) / (max - min) * track + thumb / 2
//   value(p) = min + (p - thumb / 2 - low margin) / track * (max - min)
// both rounded to the nearest whole number, so both ends (and every value,
// when the track has at least one pixel per value) map back to themselves.
// An empty range (max = min, the position slider of a one-frame recording)
// or a slider no longer than its thumb keeps the thumb at the low end and
// the value at min.
#pragma once

#include "app/MessageTarget.h"
#include "frontend/LayoutGeometry.h"

#include <optional>

struct SliderNotice {
    AppMessage message = UM_SLIDER_DROP;
    int position = 0;
};

enum class SliderKey { kPageUp, kPageDown, kHome, kEnd, kLeft, kRight, kUp, kDown };

class BitmapSliderModel {
public:
    // Geometry: the control's size, the thumb picture's size, the margins
    // (default 0) and the direction. Each puts the thumb back at the position.
    void SetSize(LayoutSize control);
    void SetThumbSize(LayoutSize thumb);
    void SetMargins(int left, int top, int right, int bottom);
    void SetVertical(bool vertical);
    bool Vertical() const { return vertical_; }

    // Defaults 0 to 100; a maximum below the minimum counts as the minimum.
    // The position is clamped into the new range.
    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Clamps to the range; returns the thumb's pixel.
    int SetPos(int value);
    int GetPos() const { return position_; }
    // Returns the previous page size (default 20).
    int SetPageSize(int pageSize);
    int PageSize() const { return pageSize_; }
    // Disabling during a drag ends it without a message.
    void Enable(bool enabled);
    bool Enabled() const { return enabled_; }

    int PixelOf(int value) const;
    int ValueOf(int pixel) const;

    // The thumb's centre along the slider; the active channel runs up to it.
    int ThumbPixel() const { return thumbPixel_; }
    // The thumb picture's place in the control, centred across the slider.
    LayoutRect ThumbRect() const;
    // While dragging the active thumb picture is shown.
    bool Dragging() const { return dragging_; }

    // A press on an enabled slider starts a drag. A press within half a thumb
    // of the thumb's centre keeps that distance while dragging; elsewhere the
    // thumb jumps to the mouse at once.
    void MouseDown(int pixel);
    std::optional<SliderNotice> MouseMove(int pixel);
    std::optional<SliderNotice> MouseUp();
    // Page Up/Down -/+ page size, Home min, End max, Left/Up -1, Right/Down +1.
    std::optional<SliderNotice> Key(SliderKey key);

private:
    int Length() const { return vertical_ ? size_.height : size_.width; }
    int ThumbLength() const { return vertical_ ? thumb_.height : thumb_.width; }
    int LowMargin() const { return vertical_ ? margins_.top : margins_.left; }
    int HighMargin() const { return vertical_ ? margins_.bottom : margins_.right; }
    int Track() const { return Length() - LowMargin() - HighMargin() - ThumbLength(); }
    int ClampPixel(int pixel) const;

    LayoutSize size_;
    LayoutSize thumb_;
    LayoutRect margins_;  // left, top, right, bottom
    bool vertical_ = false;
    bool enabled_ = true;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int pageSize_ = 20;
    int thumbPixel_ = 0;
    bool dragging_ = false;
    int grabOffset_ = 0;
};
