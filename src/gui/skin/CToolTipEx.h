// CToolTipEx: a small borderless tip window that hides itself one second
// after it was last drawn. It is the G-sensor window's value tip.
//
// Text mode: the text at (3, 1) on the system tooltip colour inside a black
// frame. G-sensor mode: three lines "X :+0.500G", "Y :...", "Z :..." (as the
// G-sensor model writes them, ValueTip) in their colours on black inside a
// grey (0x808080) frame, 5 pixels in from the sides and 2 from the top; the
// box is 68 pixels wide, wider when a line needs it, and three lines plus
// 4 pixels high. Show(point) puts the tip one pixel right of and below the
// point (screen coordinates).
//
// Every paint (re)starts the one-second timer; when it fires while the tip
// is shown, the tip hides.
#pragma once

#include "frontend/GSensorGraph.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

class CToolTipEx : public QWidget {
    Q_OBJECT
public:
    // The tip belongs to `owner` (and goes with it).
    CToolTipEx(QWidget* owner, bool gsensorMode);

    bool GSensorMode() const { return gsensorMode_; }

    // Text mode's text.
    void SetText(const QString& text);
    // The values under the mouse: the three lines in G-sensor mode, the tip's
    // text ("(x,y)") in text mode.
    void ShowValues(const ValueTip& tip);
    void Show(const QPoint& globalPoint);
    void Hide() { hide(); }
    bool Shown() const { return isVisible(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Fit();

    const bool gsensorMode_;
    QString text_;
    std::array<ValueTip::Line, 3> lines_{};
    QTimer hideTimer_;
};
