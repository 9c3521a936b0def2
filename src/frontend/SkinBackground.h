// The skinned dialog's background (CVxSkinDialog) without its drawing: how
// the background picture is cut into nine parts and stretched over a window,
// and the rounded outline of the window.
//
// The four corners are the picture's four quarters, put at the window's four
// corners; the right and bottom pieces end one pixel before the window's right
// and bottom edges. The top and bottom edges stretch a strip one tenth of the
// picture's width from its horizontal middle; the left and right edges a
// strip one tenth of its height from its vertical middle. The centre, and the
// last column and row, keep the fresh off-screen picture's content: fill them
// with the view colour (black) before drawing the pieces.
#pragma once

#include "frontend/LayoutGeometry.h"

#include <vector>

struct BackgroundPiece {
    LayoutRect source;  // in the picture
    LayoutRect target;  // in the window's client area, stretched from source
};

// The pieces in drawing order (top-left, top-right, bottom-left,
// bottom-right, top, bottom, left, right); pieces that would be empty in a
// window smaller than the picture are left out.
std::vector<BackgroundPiece> NinePartBackground(LayoutSize picture, LayoutSize window);

// The window's outline: a rounded rectangle over its client area whose
// corners are quarters of an ellipse of `ellipse` size (the main window uses
// 11 x 11). Set on every resize while a background picture is set.
struct RoundedOutline {
    LayoutRect rect;
    LayoutSize ellipse;
};
inline constexpr LayoutSize kMainWindowCorner{11, 11};
RoundedOutline WindowOutline(LayoutSize window, LayoutSize ellipse = kMainWindowCorner);
