/*
 * Paints a window from the nine parts of a background picture, cuts its outline with a mask and
 * lets the body drag it. The background ID switches both painting and mask: at 0 the mask is
 * removed and QDialog paints. A drag is either handed to the window system or followed by hand
 * through the press, move and release handlers, which share dragging_ and grabOffset_.
 */
#include "gui/skin/CVxSkinDialog.h"

#include "frontend/SkinBackground.h"
#include "frontend/SkinRecord.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

CVxSkinDialog::CVxSkinDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void CVxSkinDialog::SetBackground(int bitmapId) {
    backgroundId_ = bitmapId;
    UpdateOutline();
    update();
}

void CVxSkinDialog::SetRoundCorners(int width, int height) {
    corner_ = {width, height};
    UpdateOutline();
}

void CVxSkinDialog::UpdateOutline() {
    if (!backgroundId_) {
        clearMask();
        return;
    }
    const RoundedOutline outline = WindowOutline(ToLayoutSize(size()), corner_);
    QPainterPath path;
    // addRoundedRect() takes radii, so the ellipse is halved: 11 x 11 gives radii of 5.5.
    path.addRoundedRect(ToQRect(outline.rect), outline.ellipse.width / 2.0, outline.ellipse.height / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CVxSkinDialog::paintEvent(QPaintEvent* event) {
    if (!backgroundId_) return QDialog::paintEvent(event);
    const SkinFrames background = SkinPictureSource::Shared().Bitmap(backgroundId_, devicePixelRatioF());
    QPainter painter(this);
    // What the pieces leave out (the centre, the last row and column) keeps
    // the view colour.
    painter.fillRect(rect(), ToQColor(SkinRecord{}.viewBackground));
    const QPixmap picture = background.Frame(0);
    if (picture.isNull()) return;
    const qreal scale = picture.devicePixelRatio();
    // The pieces are computed in 1x units, but drawPixmap() takes its source in the pixmap's own
    // pixels. At a ratio of 2 a source left of 10 becomes 20, while the target stays in window
    // units.
    for (const BackgroundPiece& piece : NinePartBackground(ToLayoutSize(background.frameSize), ToLayoutSize(size()))) {
        const QRectF source(piece.source.left * scale, piece.source.top * scale, piece.source.Width() * scale,
                            piece.source.Height() * scale);
        painter.drawPixmap(QRectF(ToQRect(piece.target)), picture, source);
    }
}

void CVxSkinDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateOutline();
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragByBody_) return QDialog::mousePressEvent(event);
    QWindow* handle = window()->windowHandle();
    // Once the window system has taken the move, dragging_ stays false and the handlers below
    // leave the mouse alone.
    if (handle && handle->startSystemMove()) return;
    dragging_ = true;
    // Measured from the frame's corner because move() places the frame. With the frame at (100,
    // 50), a press at (130, 60) stores (30, 10); moving the mouse to (140, 65) puts the window at
    // (110, 55).
    grabOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QDialog::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - grabOffset_);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return QDialog::mouseReleaseEvent(event);
    dragging_ = false;
}

void CVxSkinDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mouseDoubleClickEvent(event);
    // The base handler is not called here, since it would treat the double-click as another press
    // and start a drag.
    emit BodyDoubleClicked();
}
