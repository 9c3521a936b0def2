// Points, sizes and rectangles of the window models, in pixels at 1x scale.
//
// A rectangle is (left, top, right, bottom) with the right column and the
// bottom row outside it, the way the layout describes rectangles; FromSize
// builds one from its origin and size.
#pragma once

struct LayoutPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

struct LayoutSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

struct LayoutRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static constexpr LayoutRect FromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
    static constexpr LayoutRect FromSize(LayoutPoint origin, LayoutSize size) {
        return FromSize(origin.x, origin.y, size.width, size.height);
    }
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr LayoutPoint Origin() const { return {left, top}; }
    constexpr LayoutSize Size() const { return {Width(), Height()}; }
    constexpr bool Empty() const { return right <= left || bottom <= top; }
    constexpr LayoutRect Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// A dialog template's place in pixels: dialog units of "MS Shell Dlg" 8 at
// 96 dots per inch (a base unit of 6 x 13 pixels; a dialog unit is a quarter
// of it across and an eighth of it down).
constexpr LayoutRect DialogUnitRect(int x, int y, int width, int height) {
    return LayoutRect::FromSize(x * 3 / 2, y * 13 / 8, width * 3 / 2, height * 13 / 8);
}
