/*
 * Keeps a slider's value and the pixel of its thumb's centre in step, along one axis. Setters and
 * keys go from value to pixel through SetPos, while the mouse goes the other way, from pixel to
 * value. During a drag the thumb therefore stays at the mouse's pixel and is not snapped to the
 * pixel of the rounded value. Mouse moves and releases count only after a MouseDown on an enabled
 * slider.
 */
#include "frontend/BitmapSliderModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// a * b / c rounded to the nearest whole number (c > 0).
int ScaleRounded(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

}  // namespace

void BitmapSliderModel::SetSize(LayoutSize control) {
    size_ = control;
    SetPos(position_);
}

void BitmapSliderModel::SetThumbSize(LayoutSize thumb) {
    thumb_ = thumb;
    SetPos(position_);
}

void BitmapSliderModel::SetMargins(int left, int top, int right, int bottom) {
    margins_ = {left, top, right, bottom};
    SetPos(position_);
}

void BitmapSliderModel::SetVertical(bool vertical) {
    vertical_ = vertical;
    SetPos(position_);
}

void BitmapSliderModel::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A maximum below the minimum is raised to it, because std::clamp in SetPos needs ordered
    // bounds.
    maximum_ = std::max(minimum, maximum);
    SetPos(position_);
}

int BitmapSliderModel::SetPos(int value) {
    position_ = std::clamp(value, minimum_, maximum_);
    thumbPixel_ = PixelOf(position_);
    return thumbPixel_;
}

// Returns the previous page size.
int BitmapSliderModel::SetPageSize(int pageSize) { return std::exchange(pageSize_, pageSize); }

void BitmapSliderModel::Enable(bool enabled) {
    enabled_ = enabled;
    // Disabling during a drag ends it, so the later release sends no drop notice.
    if (!enabled) dragging_ = false;
}

// With a lowest centre of 10, a track of 200 pixels and a range of 0 to 100, value 25 lies at 10 +
// 50 = 60; ValueOf(60) leads back to 25.
int BitmapSliderModel::PixelOf(int value) const {
    const int low = LowMargin() + ThumbLength() / 2;
    if (maximum_ <= minimum_ || Track() <= 0) return low;
    return low + ScaleRounded(std::clamp(value, minimum_, maximum_) - minimum_, Track(), maximum_ - minimum_);
}

int BitmapSliderModel::ValueOf(int pixel) const {
    // An empty range or track has one value only, and returning here also avoids dividing by a
    // zero track.
    if (maximum_ <= minimum_ || Track() <= 0) return minimum_;
    const int along = pixel - ThumbLength() / 2 - LowMargin();
    return std::clamp(minimum_ + ScaleRounded(along, maximum_ - minimum_, Track()), minimum_, maximum_);
}

LayoutRect BitmapSliderModel::ThumbRect() const {
    const int start = thumbPixel_ - ThumbLength() / 2;
    if (vertical_) return LayoutRect::FromSize((size_.width - thumb_.width) / 2, start, thumb_.width, thumb_.height);
    return LayoutRect::FromSize(start, (size_.height - thumb_.height) / 2, thumb_.width, thumb_.height);
}

int BitmapSliderModel::ClampPixel(int pixel) const {
    const int low = LowMargin() + ThumbLength() / 2;
    if (maximum_ <= minimum_ || Track() <= 0) return low;
    // In a control too short for its margins and thumb the upper bound could fall below the lower
    // one, which std::clamp does not allow.
    const int high = std::max(low, Length() - HighMargin() - ThumbLength() / 2);
    return std::clamp(pixel, low, high);
}

void BitmapSliderModel::MouseDown(int pixel) {
    if (!enabled_) return;
    dragging_ = true;
    // A press on the thumb keeps its distance from the centre, so the thumb does not jump: grabbed
    // at 63 with the centre at 60, a move to 73 puts the centre at 70. A press elsewhere brings
    // the centre to the mouse, and the new value is first reported by a later move or the release.
    if (std::abs(pixel - thumbPixel_) <= ThumbLength() / 2) {
        grabOffset_ = pixel - thumbPixel_;
        return;
    }
    grabOffset_ = 0;
    thumbPixel_ = ClampPixel(pixel);
    position_ = ValueOf(thumbPixel_);
}

std::optional<SliderNotice> BitmapSliderModel::MouseMove(int pixel) {
    if (!dragging_) return std::nullopt;
    const int thumb = ClampPixel(pixel - grabOffset_);
    // Pixels are compared, not values, so on a track longer than the range successive notices can
    // carry the same value.
    if (thumb == thumbPixel_) return std::nullopt;
    thumbPixel_ = thumb;
    position_ = ValueOf(thumb);
    return SliderNotice{UM_SLIDER_DRAG, position_};
}

std::optional<SliderNotice> BitmapSliderModel::MouseUp() {
    if (!dragging_) return std::nullopt;
    dragging_ = false;
    // The drop is reported even when the thumb did not move.
    return SliderNotice{UM_SLIDER_DROP, position_};
}

std::optional<SliderNotice> BitmapSliderModel::Key(SliderKey key) {
    if (!enabled_) return std::nullopt;
    switch (key) {
    case SliderKey::kPageUp:
        SetPos(position_ - pageSize_);
        break;
    case SliderKey::kPageDown:
        SetPos(position_ + pageSize_);
        break;
    case SliderKey::kHome:
        SetPos(minimum_);
        break;
    case SliderKey::kEnd:
        SetPos(maximum_);
        break;
    case SliderKey::kLeft:
    case SliderKey::kUp:
        SetPos(position_ - 1);
        break;
    case SliderKey::kRight:
    case SliderKey::kDown:
        SetPos(position_ + 1);
        break;
    }
    // SetPos limits the result to the range, and a key pressed at the end of the range still sends
    // a notice with the unchanged value.
    return SliderNotice{UM_SLIDER_DROP, position_};
}
