/*
 * Fits the skin record to the screen and the GPS panel by changing it in place, and clamps a view
 * size to a valid picture size.
 */
#include "frontend/SkinRecord.h"

#include <algorithm>

void ApplyScreenSize(SkinRecord& skin, const SkinScreen& screen) {
    if (screen.Is1024x768() || screen.size.height == 768)
        skin.windowSize.height = 736;
    else if (screen.IsShort())
        skin.windowSize.height = 568;
}

int ShiftForGpsPanel(SkinRecord& skin) {
    skin.gpsStatus = skin.gpsStatus.Moved(30, 0);
    // Each call shifts the picture again. From the default record: 170 + 30 + 36 - 20 = 216,
    // buttons at 516.
    const int panelLeft = skin.gpsStatus.right - 20;
    skin.skinButtons[7].x = panelLeft + 300;
    skin.skinButtons[8].x = panelLeft + 300;
    return panelLeft;
}

LayoutSize ViewPictureSize(int viewSize) {
    static constexpr LayoutSize kSizes[kViewSizeCount] = {{1280, 720}, {848, 480}, {640, 360}};
    return kSizes[std::clamp(viewSize, 0, kViewSizeCount - 1)];
}
