// CTransStatic: a text or a small picture on the parent's own background.
// Nothing is erased: the parent (a skinned window's background) shows
// through. The text is drawn in its colour with the alignment given; the
// picture at the top-left corner, its pure red (COLORREF 0x0000FF) pixels
// transparent.
//
// The object name is "ctl_<control ID>".
#pragma once

#include "frontend/SkinPictures.h"

#include <QColor>
#include <QString>
#include <QWidget>

class CTransStatic : public QWidget {
    Q_OBJECT
public:
    explicit CTransStatic(int controlId, QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetTextColor(const QColor& colour);
    void SetAlignment(Qt::Alignment alignment);
    // Picture `id` (0: none; bitmap 200, icon 191); the static takes its size.
    void SetPicture(int id, PictureKind kind = PictureKind::kBitmap);
    int Picture() const { return pictureId_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor textColour_{Qt::white};
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    int pictureId_ = 0;
    PictureKind pictureKind_ = PictureKind::kBitmap;
};
