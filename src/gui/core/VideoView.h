// VideoView: the video display (control 1078, and the hidden second view
// 1079). It is the VideoSink the engine's video output presents into.
//
// Threads: Present and Invalidate come from the playback thread (or from the
// window's thread during a redraw) while the video output holds its lock.
// Present copies the part of the borrowed picture that is shown, keeps it
// under a lock and queues a repaint; paintEvent, on the window's thread,
// paints the kept copy. Geometry (asked on the playback thread) answers
// from a copy of the view's screen rectangle that the window's thread keeps
// current on every move, resize and full-screen change, so no engine thread
// ever touches the widget.
//
// The view paints its area with the view colour (black), then the picture.
// The first picture it paints is traced with the time since the program
// started ("VideoView: first picture after N ms"), the start-up time users
// wait for.
// Double-click and the context menu are the window's business: the view
// only reports them (signals).
#pragma once

#include "VideoCtx/VideoSink.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <mutex>

class VideoView final : public QWidget, public VideoSink {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    void SetBackground(QColor colour);

    // Covers the screen the view is on, as a top-level window of its own
    // (the engine's full-screen rules see the screen-sized rectangle), or
    // goes back into the window at the place it had. Double-click and Escape
    // in the main window call it.
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return fullScreen_; }

    // The picture shown last (a copy; null before the first) and how many
    // pictures were presented: for tests and screenshots.
    QImage LastPicture() const;
    quint64 PresentedCount() const;

    // VideoSink
    SurfaceFormat Format() const override { return SurfaceFormat::Bgra; }
    ViewGeometry Geometry() const override;
    void Present(const PresentedFrame& frame) override;
    void Invalidate() override;

signals:
    void DoubleClicked();
    void ContextMenuAsked(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stores the view's screen rectangle and the screen's size for Geometry.
    void UpdateGeometry();
    void WatchTopLevel();

    QColor background_{Qt::black};
    bool fullScreen_ = false;
    QPointer<QWidget> homeParent_;
    QRect homeGeometry_;
    QPointer<QWidget> watchedTopLevel_;
    bool pictureTraced_ = false;

    mutable std::mutex mutex_;  // guards what follows, shared with the playback thread
    ViewGeometry geometry_;
    QImage picture_;  // the shown part of the last picture
    QRect target_;    // where it goes, in the view's own coordinates
    bool rotate180_ = false;
    quint64 presented_ = 0;
};
