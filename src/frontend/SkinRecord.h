// The skin record of the main window (the traces call it m_p_ui_set): the
// window's start rectangle, the colours of its lists and bars, the places of a
// few pictures and buttons, and which GPS and G-sensor features the program
// offers. There is one record per program; the layout holds it, and a few
// fields change at run time: the window height by the screen (ApplyScreenSize)
// and the GPS status picture and speed-unit buttons when the GPS panel is built
// (ShiftForGpsPanel).
//
// Colours are COLORREF values, 0x00BBGGRR (CellStyle.h): red in the lowest
// byte, converted once, at the window, with ToRgb.
//
// Also here: the three view sizes and the rules that depend on the screen.
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/LayoutGeometry.h"

#include <array>
#include <cstdint>

struct SkinRecord {
    uint8_t gpsFeatures = 1;                  // GPS panel, compass, map settings; shows buttons 1115 and 1124
    uint8_t mapEnabledDefault = 1;            // map window enabled when the setting is empty
    uint8_t gsensorButton = 1;                // shows button 1114
    uint8_t gsensorDefault = 1;               // m_bGsensorDef: the G-sensor window is on by default
    uint8_t showPositionSlider = 1;           // the position slider is shown at start-up
    LayoutPoint windowOrigin{0, 0};           // window position at start-up
    LayoutSize windowSize{936, 752};          // window size at start-up; the height follows the screen
    LayoutPoint dockedListViewOrigin{8, 38};  // view origin beside a docked group list (never docked here)
    int32_t sliderHeight = 11;                // the position slider's strip under the view
    LayoutRect gridStart = LayoutRect::FromSize(8, 526, 200, 100);
    LayoutPoint mapStart{800, 8};                                     // the map area, 300 x 300
    LayoutRect gsensorStrip = LayoutRect::FromSize(8, 526, 848, 54);  // its height: the docked G-sensor window
    LayoutRect gpsStatus = LayoutRect::FromSize(170, 12, 36, 24);     // GPS status picture
    LayoutRect compass = LayoutRect::FromSize(658, 10, 27, 27);       // drawn one pixel higher
    ColorRef listText{0x000000};                                      // group list and ordinary grid rows
    ColorRef gridHeadingText{0xFFFFFF};
    ColorRef gridHeadingBack{0x808080};
    ColorRef progressBar{0x3F1B16};
    ColorRef progressBack{0xFFFFFF};
    ColorRef progressTextOverBack{0x000000};
    ColorRef progressTextOverBar{0xFFFFFF};
    ColorRef lockedRowText{0x000000};
    ColorRef lockedRowBack{0xCCFFFF};
    ColorRef damagedRowText{0x000000};
    ColorRef damagedRowBack{0xCCCCFF};
    ColorRef viewBackground{0x000000};
    ColorRef gsensorColour{0x281414};   // handed to the G-sensor window
    LayoutPoint minimiseStart{850, 1};  // button 1015 before the first layout
    LayoutPoint exitStart{876, 1};      // button 1011 before the first layout
    // Positions of the skin buttons 1112 + k; only 1119 and 1120 (k = 7, 8)
    // are placed from here.
    std::array<LayoutPoint, 16> skinButtons = DefaultSkinButtons();
    int32_t buttonRowOffset = 720;  // bottom button rows below the top of the button area

    static constexpr std::array<LayoutPoint, 16> DefaultSkinButtons() {
        std::array<LayoutPoint, 16> positions{};
        positions[7] = {710, 19};
        positions[8] = {710, 19};
        return positions;
    }
};

// Screen-size rules. The screen is the one the main window is on.
struct SkinScreen {
    LayoutSize size;

    // Exactly 1024 x 768: the G-sensor strip sits under a docked map and the
    // G-sensor cursor uses its own scale.
    bool Is1024x768() const { return size.width == 1024 && size.height == 768; }
    // 600 to 767 pixels high: the window height 568 and a grid 60 pixels shorter.
    bool IsShort() const { return size.height >= 600 && size.height < 768; }
    // View sizes 0 and 1 (buttons 1116 to 1118, the body double-click) need a
    // screen wider than 1024 and at least 768 high.
    bool OffersAllViewSizes() const { return size.width > 1024 && size.height >= 768; }
    // The window is kept on screens 641 to 1999 pixels wide.
    bool KeepsWindowOnScreen() const { return size.width >= 641 && size.width <= 1999; }
};

// Window height by the screen: 736 on a screen exactly 1024 x 768 or any
// screen 768 high, 568 on screens 600 to 767 high, else unchanged.
void ApplyScreenSize(SkinRecord& skin, const SkinScreen& screen);

// The GPS panel moves the status picture 30 pixels right and puts the
// speed-unit buttons 1119 and 1120 at x = m + 300. Returns m, the panel's left
// edge: status x + width - 20 (216 with the default record).
int ShiftForGpsPanel(SkinRecord& skin);

// The picture size of each view size: 0 large 1280 x 720, 1 medium 848 x 480,
// 2 small 640 x 360. The window starts at view size 2.
inline constexpr int kViewSizeCount = 3;
inline constexpr int kStartViewSize = 2;
LayoutSize ViewPictureSize(int viewSize);
