/*
 * Paints a progress bar as two adjoining parts that carry the same centred text, each in its own
 * colours. The model turns the position into the bar's width and tells SetPos whether a repaint is
 * due.
 */
#include "gui/skin/CTextProgressCtrl.h"

#include <QPainter>

CTextProgressCtrl::CTextProgressCtrl(int controlId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctl_%1").arg(controlId));
}

void CTextProgressCtrl::SetRange(int minimum, int maximum) {
    model_.SetRange(minimum, maximum);
    update();
}

void CTextProgressCtrl::SetPos(int position) {
    if (model_.SetPos(position, width())) update();
}

void CTextProgressCtrl::SetColours(const QColor& bar, const QColor& background, const QColor& textOverBackground,
                                   const QColor& textOverBar) {
    bar_ = bar;
    background_ = background;
    textOverBackground_ = textOverBackground;
    textOverBar_ = textOverBar;
    update();
}

void CTextProgressCtrl::SetText(const QString& text) {
    ownText_ = text;
    update();
}

QString CTextProgressCtrl::Text() const { return QString::fromStdString(model_.Text(ownText_.toStdString())); }

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect barPart(0, 0, model_.BarWidth(width()), height());
    // In a control 200 wide with a bar of 60, the rest starts at 60 and is 140 wide.
    const QRect rest(barPart.width(), 0, width() - barPart.width(), height());
    const QString text = Text();
    constexpr int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // Each part with its own colours, the text clipped to the part.
    struct Part {
        QRect area;
        QColor fill;
        QColor ink;
    };
    for (const Part& part : {Part{barPart, bar_, textOverBar_}, Part{rest, background_, textOverBackground_}}) {
        if (part.area.isEmpty()) continue;
        painter.setClipRect(part.area);
        painter.fillRect(part.area, part.fill);
        painter.setPen(part.ink);
        // Laid out in the whole control, not in the part, so both passes put the letters on the
        // same pixels and a letter across the boundary changes colour there.
        painter.drawText(rect(), flags, text);
    }
}
