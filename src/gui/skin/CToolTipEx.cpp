/*
 * Paints a small tip window in one of two looks fixed at construction: plain text, or a black box
 * of coloured lines. New content goes through Fit(), which takes the size from sizeHint() and
 * repaints. Each paint restarts the one-second timer, so the tip hides one second after its last
 * repaint.
 */
#include "gui/skin/CToolTipEx.h"

#include "gui/skin/QtConversions.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kGSensorBoxWidth = 68;
constexpr QPoint kTextOrigin{3, 1};
constexpr int kLinePaddingX = 5;
constexpr int kLinePaddingY = 2;
constexpr ColorRef kGSensorFrame{0x808080};

}  // namespace

CToolTipEx::CToolTipEx(QWidget* owner, bool gsensorMode)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), gsensorMode_(gsensorMode) {
    setObjectName(QStringLiteral("tooltip_ex"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The 15-pixel character cell of the tip's font.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(1000);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) hide();
    });
}

void CToolTipEx::SetText(const QString& text) {
    text_ = text;
    Fit();
}

void CToolTipEx::ShowValues(const ValueTip& tip) {
    lines_ = tip.lines;
    text_ = QString::fromStdString(tip.text);
    Fit();
}

void CToolTipEx::Show(const QPoint& globalPoint) {
    Fit();
    move(globalPoint + QPoint(1, 1));
    show();
    // A tip that is already visible is not repainted by show(); this makes sure of a paint, and
    // with it a fresh second on the timer.
    update();
}

QSize CToolTipEx::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    if (!gsensorMode_) {
        const QRect text = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, text_);
        return {text.width() + 2 * kTextOrigin.x(), text.height() + 2 * kTextOrigin.y()};
    }
    int widest = 0;
    for (const ValueTip::Line& line : lines_)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line.text)));
    // The height is that of three lines whatever lines_ holds, so more than three would be cut
    // off. The width grows only past the minimum: a widest line of 50 needs 60 and gets 68, one of
    // 70 gets 80.
    return {std::max(kGSensorBoxWidth, widest + 2 * kLinePaddingX), 3 * metrics.height() + 2 * kLinePaddingY};
}

void CToolTipEx::Fit() {
    resize(sizeHint());
    update();
}

void CToolTipEx::paintEvent(QPaintEvent*) {
    hideTimer_.start();
    QPainter painter(this);
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so the frame is made one
    // smaller to keep its right and bottom edges inside.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    if (!gsensorMode_) {
        painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
        painter.setPen(Qt::black);
        painter.drawRect(frame);
        painter.setPen(palette().color(QPalette::ToolTipText));
        painter.drawText(rect().adjusted(kTextOrigin.x(), kTextOrigin.y(), 0, 0), Qt::AlignLeft | Qt::AlignTop, text_);
        return;
    }
    painter.fillRect(rect(), Qt::black);
    painter.setPen(ToQColor(kGSensorFrame));
    painter.drawRect(frame);
    const int lineHeight = fontMetrics().height();
    for (size_t k = 0; k < lines_.size(); ++k) {
        painter.setPen(ToQColor(lines_[k].colour));
        painter.drawText(
            QRect(kLinePaddingX, kLinePaddingY + static_cast<int>(k) * lineHeight, width() - kLinePaddingX, lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(lines_[k].text));
    }
}
