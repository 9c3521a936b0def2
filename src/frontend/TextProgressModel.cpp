/*
 * Turns a job's position into a bar width and a percentage through one shared calculation, so both
 * follow the same range and clamping. SetRange and SetPos keep the position inside the range.
 */
#include "frontend/TextProgressModel.h"

#include <algorithm>
#include <cstdint>

namespace {

// (value - minimum) / (maximum - minimum) of `scale`, rounded down.
int Share(int value, int minimum, int maximum, int scale) {
    if (maximum <= minimum) return 0;
    // Widening keeps the product from overflowing int. Position 50 in 0 to 300 at scale 100 gives
    // 5000 / 300 = 16.
    return static_cast<int>(int64_t{value - minimum} * scale / (int64_t{maximum} - minimum));
}

}  // namespace

void TextProgressModel::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

bool TextProgressModel::SetPos(int position, int controlWidth) {
    // Both old values must be taken before position_ changes.
    const int oldBar = BarWidth(controlWidth);
    const int oldPercent = Percent();
    position_ = std::clamp(position, minimum_, maximum_);
    return BarWidth(controlWidth) != oldBar || Percent() != oldPercent;
}

int TextProgressModel::Percent() const { return Share(position_, minimum_, maximum_, 100); }

int TextProgressModel::BarWidth(int controlWidth) const {
    return Share(position_, minimum_, maximum_, std::max(controlWidth, 0));
}

std::string TextProgressModel::Text(const std::string& ownText) const {
    return ownText.empty() ? std::to_string(Percent()) + "%" : ownText;
}
