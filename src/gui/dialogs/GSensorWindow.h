// CGSensor: the G-sensor window — the X, Y and Z acceleration curves of the
// recording that is open, a yellow cursor at the playing position and a
// band of text above the graph with the values of the sample under the
// cursor. GSensorGraph (frontend/GSensorGraph.h) computes the picture; the
// window paints it into a 1280-pixel-wide picture and shows the part as
// wide as itself: background colour, band texts ("Arial" 8 pt), the scale
// picture 223 once at (0, 15) and its columns from 20 on tiled to the
// right, the cursor, then the curves (X red, Y green, Z light blue) OR-ed
// into the picture.
//
// The main window owns it and feeds it everything it shows; the window
// never reads a recording. Per message and command:
//   opening (G-sensor command)  construction; SetBackgroundColour(the skin's
//                          G-sensor colour); placed by the layout, shown;
//                          with a kept summary: SetSummary, SetSamples(the
//                          kept copy), ApplySamples; then SetViewSize(v)
//   UM_GSENSOR_INFO        SetSummary(the event's GSensorSummary)
//   UM_GSENSOR_DATA        SetSamples(the event's GSensorPoint vector)
//   UM_PLAY_REDRAW         ApplySamples()
//   UM_PLAY_POS            SetPlayPosition(GSensorCursorX(the position
//                          slider's thumb pixel for the frame, screen), frame)
//   view size change       SetViewSize(v), then ApplySamples()
//   UM_GSENSOR_MARK        nothing
// Closing: the system close of the floating window posts UM_GSENSOR_CLOSE
// (an EngineEvent, value 0) to the owner and leaves the window open; the
// owner closes it by deleting it (ToggleGSensorWindow).
//
// Docked and floating. Docked (as it opens) the window is a child of the
// owner without caption or frame; floating it is a captioned window
// "G-SENSOR" of its own that stays above the owner. SetDocked switches and
// keeps the window where it was on the screen; the layout then places it
// (CObjLayout's ToolWindowPlacement: client coordinates when docked, the
// client area on the screen when floating) and shows it. When the user
// moves or resizes the floating window it reports floatingMoved with its
// client area on the screen (CObjLayout::MoveFloatingTool). Double-clicks
// and presses stay in the window.
//
// The value tip (CToolTipEx in its G-sensor mode, made with the window): a
// mouse move to a new point (x, y) shows the values of graph point x ÷ 6 in
// g at the mouse (GSensorGraph::TipAt); the tip hides itself a second later.
//
// All calls run on the window's thread.
#pragma once

#include "frontend/GSensorGraph.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>
#include <span>

class CToolTipEx;

class CGSensor final : public QWidget {
    Q_OBJECT
public:
    // Docked in `owner`, which also receives UM_GSENSOR_CLOSE.
    explicit CGSensor(QWidget& owner);
    ~CGSensor() override;

    // Unset: the system button-face colour. Resets the band to 0.
    void SetBackgroundColour(std::optional<ColorRef> colour);
    void SetSummary(const GSensorSummary& summary);
    void SetSamples(std::span<const GSensorPoint> samples);
    void ApplySamples();
    void SetPlayPosition(double cursorX, int64_t frame);
    void SetViewSize(int viewSize);

    void SetDocked(bool docked);
    bool IsDocked() const { return !isWindow(); }

    const GSensorGraph& Graph() const { return graph_; }

signals:
    void floatingMoved(const QRect& screenRect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Paints the graph into picture_ (the window's part of the
    // 1280-pixel-wide picture).
    void PaintPicture(const GSensorPicture& picture);
    void ReportFloatingPlace();

    QWidget& owner_;
    GSensorGraph graph_;
    QImage picture_;
    CToolTipEx* tip_;  // a child window
    std::optional<QPoint> lastMouse_;
};
