/*
 * Carries frames from the presenting thread to the window's painting and the view's screen
 * position back the other way. Present stores picture, target and rotation under mutex_ and queues
 * an update; paintEvent takes all three under one lock, so they belong to the same frame, and
 * draws them. UpdateGeometry refreshes the rectangle that Geometry hands out, and is called from
 * painting, showing, moving, resizing and the filter on the enclosing window.
 */
#include "gui/core/VideoView.h"

#include "app/DebugPrint.h"
#include "base/ProcessClock.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the area before painting, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

VideoView::~VideoView() = default;

void VideoView::SetBackground(QColor colour) {
    background_ = colour;
    update();
}

QImage VideoView::LastPicture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return picture_.copy();
}

quint64 VideoView::PresentedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presented_;
}

ViewGeometry VideoView::Geometry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return geometry_;
}

void VideoView::Present(const PresentedFrame& frame) {
    const PixelRect& source = frame.source;
    const SurfaceView& picture = frame.picture;
    // A frame that fails these checks changes nothing: the previous picture stays and presented_
    // does not count it. The bounds must hold before Pixel is used, because the QImage below reads
    // the borrowed memory without checking it.
    if (source.Empty() || picture.format != SurfaceFormat::Bgra || source.left < 0 || source.top < 0 ||
        source.right > picture.width || source.bottom > picture.height)
        return;
    // BGRA bytes are QImage's RGB32 on a little-endian machine; the copy owns
    // its pixels, so the picture may be rewritten as soon as this returns.
    const QImage borrowed(picture.Pixel(source.left, source.top), source.Width(), source.Height(), picture.stride,
                          QImage::Format_RGB32);
    QImage copy = borrowed.copy();
    // The target is relative to the window rectangle the frame was made for: a destination left of
    // 150 with a window left of 100 gives x = 50.
    const QRect target(frame.destination.left - frame.view.window.left, frame.destination.top - frame.view.window.top,
                       frame.destination.Width(), frame.destination.Height());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picture_ = std::move(copy);
        target_ = target;
        rotate180_ = frame.rotate180;
        ++presented_;
    }
    // update() may only run on the widget's thread, so it is queued there. Qt can merge several
    // updates into one paint, so presented_ may run ahead of what was painted.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void VideoView::Invalidate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picture_ = QImage();
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void VideoView::paintEvent(QPaintEvent*) {
    // The image is shared, not copied: Present replaces it rather than
    // writing into it, so it can be painted outside the lock.
    QImage picture;
    QRect target;
    bool rotate180 = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picture = picture_;
        target = target_;
        rotate180 = rotate180_;
    }
    // This locks mutex_ itself, and std::mutex is not recursive, so it has to stay outside the
    // block above.
    UpdateGeometry();
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (picture.isNull()) return;
    if (target.size() != picture.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (rotate180) {
        // The origin moves to the target's far corner and the half turn makes the axes run left
        // and up, so drawing from (0, 0) fills the target. For a target at (10, 20) of 100 x 50
        // the origin becomes (110, 70) and the picture's last corner lands on (10, 20).
        painter.translate(target.x() + target.width(), target.y() + target.height());
        painter.rotate(180);
        painter.drawImage(QRect(QPoint(0, 0), target.size()), picture);
    } else {
        painter.drawImage(target, picture);
    }
    if (!pictureTraced_) {
        pictureTraced_ = true;
        if (const std::optional<double> ms = MillisecondsSinceProcessStart())
            DebugPrint("VideoView: first picture after %.0f ms\n", *ms);
    }
}

void VideoView::mouseDoubleClickEvent(QMouseEvent*) { emit DoubleClicked(); }

void VideoView::contextMenuEvent(QContextMenuEvent* event) { emit ContextMenuAsked(event->globalPos()); }

void VideoView::moveEvent(QMoveEvent*) { UpdateGeometry(); }

void VideoView::resizeEvent(QResizeEvent*) { UpdateGeometry(); }

void VideoView::showEvent(QShowEvent*) {
    WatchTopLevel();
    UpdateGeometry();
}

// The view's screen position also changes when the window it sits in moves
// or is first placed by the window system (which may shift it by its frame
// without a move event).
bool VideoView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedTopLevel_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::WindowStateChange:
        case QEvent::ScreenChangeInternal:
            UpdateGeometry();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VideoView::WatchTopLevel() {
    QWidget* top = window();
    // In full screen the view is its own window; its own move and resize events then report
    // changes, and the filter stays on the window watched before.
    if (top == watchedTopLevel_ || top == this) return;
    if (watchedTopLevel_) watchedTopLevel_->removeEventFilter(this);
    watchedTopLevel_ = top;
    top->installEventFilter(this);
}

void VideoView::UpdateGeometry() {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = shownOn ? shownOn->geometry().size() : size();
    ViewGeometry geometry;
    // Right and bottom are exclusive: x = 100 with a width of 640 gives 740.
    geometry.window = {origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
    geometry.screen = {screenSize.width(), screenSize.height()};
    std::lock_guard<std::mutex> lock(mutex_);
    geometry_ = geometry;
}

void VideoView::SetFullScreen(bool on) {
    if (on == fullScreen_) return;
    if (on) {
        // Parent and place are noted before setParent(nullptr) discards them. Changing the parent
        // or the window flags hides a widget, which is why both branches end with show().
        homeParent_ = parentWidget();
        homeGeometry_ = geometry();
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        setParent(nullptr);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(shownOn ? shownOn->geometry() : QRect(0, 0, 1280, 720));
        fullScreen_ = true;
        show();
        activateWindow();
    } else {
        setParent(homeParent_);
        setWindowFlags(Qt::Widget);
        setGeometry(homeGeometry_);
        fullScreen_ = false;
        show();
    }
    WatchTopLevel();
    UpdateGeometry();
}
