// The models' values as Qt's: colours, points, sizes and rectangles.
//
// This is the one conversion of the design's colour values (COLORREF
// 0x00BBGGRR, frontend/CellStyle.h) into Qt colours. Every window that shows
// a colour of a model converts it here, so that no window reads the bytes
// the other way round (a pale yellow locked row would turn pale cyan).
//
// Layout rectangles are (left, top, right, bottom) with the right column and
// the bottom row outside, as QRect(x, y, width, height) counts them too.
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/LayoutGeometry.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

inline QColor ToQColor(ColorRef colour) {
    const Rgb rgb = ToRgb(colour);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

inline QPoint ToQPoint(LayoutPoint point) { return {point.x, point.y}; }
inline QSize ToQSize(LayoutSize size) { return {size.width, size.height}; }
inline QRect ToQRect(const LayoutRect& rect) { return {rect.left, rect.top, rect.Width(), rect.Height()}; }

inline LayoutPoint ToLayoutPoint(QPoint point) { return {point.x(), point.y()}; }
inline LayoutSize ToLayoutSize(QSize size) { return {size.width(), size.height()}; }
inline LayoutRect ToLayoutRect(const QRect& rect) {
    return LayoutRect::FromSize(rect.x(), rect.y(), rect.width(), rect.height());
}
