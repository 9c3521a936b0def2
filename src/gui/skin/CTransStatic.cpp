/*
 * Draws a line of text, a picture, or the text over the picture. The setters store a value and ask
 * for a repaint; sizeHint() and paintEvent() both read the picture ID first, so a picture decides
 * the size even when there is text as well.
 */
#include "gui/skin/CTransStatic.h"

#include "gui/skin/SkinPictureSource.h"

#include <QPainter>

CTransStatic::CTransStatic(int controlId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_%1").arg(controlId));
}

void CTransStatic::SetText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void CTransStatic::SetTextColor(const QColor& colour) {
    textColour_ = colour;
    update();
}

void CTransStatic::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void CTransStatic::SetPicture(int id, PictureKind kind) {
    pictureId_ = id;
    pictureKind_ = kind;
    // Needs pictureId_ and pictureKind_ already stored, because sizeHint() reads them. With ID 0
    // the static keeps its present size.
    if (id) resize(sizeHint());
    updateGeometry();
    update();
}

QSize CTransStatic::sizeHint() const {
    if (pictureId_) return ToQSize(SkinPictureSource::Shared().FrameSize(pictureId_, pictureKind_));
    return fontMetrics().size(Qt::TextSingleLine, text_);
}

void CTransStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (pictureId_) {
        const QPixmap picture = SkinPictureSource::Shared()
                                    .Frames(pictureKind_, pictureId_, devicePixelRatioF(), kTransparentStaticKey)
                                    .Frame(0);
        painter.drawPixmap(0, 0, picture);
    }
    if (text_.isEmpty()) return;
    painter.setPen(textColour_);
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, text_);
}
