// CVxSkinDialog: the base of the skinned windows (the main window, the
// Backup dialog): a background picture cut into nine parts over the window
// (SkinBackground.h), a window outline with rounded corners, dragging the
// window by its body, and a hook for a double-click on the body.
//
// Background: with a picture set (bitmap 148, "bg", which a file
// "UI/bg.png" or "UI/bg.bmp" replaces), the window is filled with the view
// colour (black) and the picture's corners and stretched edges are drawn
// over it; without one the window's palette fills it. While a picture is
// set, every resize gives the window a rounded outline (a mask) with the
// corner ellipse of SetRoundCorners (none until set; the main window uses
// 11 x 11).
//
// A left press on the body (the window itself or a child that leaves the
// press to it, such as a label) moves the window with the mouse: through
// the window manager where it offers that, else by following the mouse.
// A double-click on the body emits BodyDoubleClicked (the main window
// switches view sizes there).
#pragma once

#include "frontend/LayoutGeometry.h"

#include <QDialog>
#include <QPoint>

inline constexpr int kSkinBackgroundBitmap = 148;

class CVxSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CVxSkinDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Bitmap `bitmapId` as the background; 0 for none.
    void SetBackground(int bitmapId = kSkinBackgroundBitmap);
    int Background() const { return backgroundId_; }
    void SetRoundCorners(int width, int height);
    void SetDragByBody(bool drag) { dragByBody_ = drag; }
    bool DragByBody() const { return dragByBody_; }

signals:
    void BodyDoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void UpdateOutline();

    int backgroundId_ = 0;
    LayoutSize corner_;
    bool dragByBody_ = true;
    bool dragging_ = false;
    QPoint grabOffset_;  // the mouse's place on the window while dragging by hand
};
