/*
 * Works out, in whole pixels, which parts of a picture go where in a window, without drawing
 * anything. The corners keep their size and only the strips between them stretch to fit.
 */
#include "frontend/SkinBackground.h"

std::vector<BackgroundPiece> NinePartBackground(LayoutSize picture, LayoutSize window) {
    const int halfWidth = picture.width / 2;
    const int halfHeight = picture.height / 2;
    // The right and bottom quarters are taken from the picture's own right and
    // bottom edges, so an odd picture keeps its border.
    const int sourceRight = picture.width - halfWidth;
    // A picture 101 high has halves of 50 and a lower half starting at row 51, so row 50 belongs
    // to neither corner.
    const int sourceBottom = picture.height - halfHeight;
    // Target columns and rows of the right and bottom pieces.
    const int right = window.width - 1 - halfWidth;
    // A window 200 high with halves of 50 gives 149, so the bottom pieces fill rows 149 to 198.
    const int bottom = window.height - 1 - halfHeight;
    // Integer division: a picture under 10 pixels wide gives a strip of width 0, and its top and
    // bottom pieces drop out below.
    const int stripWidth = picture.width / 10;
    const int stripHeight = picture.height / 10;
    const int stripLeft = (picture.width - stripWidth) / 2;
    const int stripTop = (picture.height - stripHeight) / 2;

    // Order matters when the window is smaller than the picture: the corners overlap and later
    // ones cover earlier ones. A picture 100 wide in a window 90 wide puts the right edge pieces
    // at column 39, left of column 50 where the left ones end.
    const BackgroundPiece pieces[] = {
        {LayoutRect::FromSize(0, 0, halfWidth, halfHeight), LayoutRect::FromSize(0, 0, halfWidth, halfHeight)},
        {LayoutRect::FromSize(sourceRight, 0, halfWidth, halfHeight),
         LayoutRect::FromSize(right, 0, halfWidth, halfHeight)},
        {LayoutRect::FromSize(0, sourceBottom, halfWidth, halfHeight),
         LayoutRect::FromSize(0, bottom, halfWidth, halfHeight)},
        {LayoutRect::FromSize(sourceRight, sourceBottom, halfWidth, halfHeight),
         LayoutRect::FromSize(right, bottom, halfWidth, halfHeight)},
        {LayoutRect::FromSize(stripLeft, 0, stripWidth, halfHeight), LayoutRect{halfWidth, 0, right, halfHeight}},
        {LayoutRect::FromSize(stripLeft, sourceBottom, stripWidth, halfHeight),
         LayoutRect{halfWidth, bottom, right, bottom + halfHeight}},
        {LayoutRect::FromSize(0, stripTop, halfWidth, stripHeight), LayoutRect{0, halfHeight, halfWidth, bottom}},
        {LayoutRect::FromSize(sourceRight, stripTop, halfWidth, stripHeight),
         LayoutRect{right, halfHeight, right + halfWidth, bottom}},
    };
    std::vector<BackgroundPiece> drawn;
    for (const BackgroundPiece& piece : pieces)
        if (!piece.source.Empty() && !piece.target.Empty()) drawn.push_back(piece);
    return drawn;
}

RoundedOutline WindowOutline(LayoutSize window, LayoutSize ellipse) {
    return {LayoutRect::FromSize(0, 0, window.width, window.height), ellipse};
}
