/*
 * Hands the data it is given to a GSensorGraph and paints the picture that the graph computes. The
 * setters change the graph and ask for a repaint; paintEvent then tells the graph the current
 * size, draws the result into an off-screen image at device resolution and copies the visible part
 * to the widget. Mouse moves ask the same graph for the values to show in the tip. A close request
 * goes to the owner as a posted event and leaves the window alive.
 */
#include "gui/dialogs/GSensorWindow.h"

#include "gui/core/EngineEvents.h"
#include "gui/skin/CToolTipEx.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kScalePicture = 223;
const QString kCaption = QStringLiteral("G-SENSOR");

// The band's texts: "Arial" at 8 points, normal weight.
QFont BandFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

CGSensor::CGSensor(QWidget& owner) : QWidget(&owner), owner_(owner), tip_(new CToolTipEx(this, true)) {
    setObjectName(QStringLiteral("CGSensor"));
    setWindowTitle(kCaption);
    // paintEvent covers the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the tip would not follow a
    // free mouse.
    setMouseTracking(true);
    setFont(BandFont());
}

CGSensor::~CGSensor() = default;

void CGSensor::SetBackgroundColour(std::optional<ColorRef> colour) {
    graph_.SetBackgroundColour(colour);
    update();
}

void CGSensor::SetSummary(const GSensorSummary& summary) {
    graph_.SetSummary(summary);
    // A summary with a length causes no repaint here; the picture changes with a later call that
    // updates.
    if (summary.length == 0) update();
}

void CGSensor::SetSamples(std::span<const GSensorPoint> samples) {
    graph_.SetSamples(samples);
    update();
}

void CGSensor::ApplySamples() {
    graph_.SetWindowSize(width(), height());  // the scale takes today's width
    graph_.ApplySamples();
    update();
}

void CGSensor::SetPlayPosition(double cursorX, int64_t frame) {
    if (graph_.SetPlayPosition(cursorX, frame)) update();
}

void CGSensor::SetViewSize(int viewSize) {
    graph_.SetViewSize(viewSize);
    update();
}

void CGSensor::SetDocked(bool docked) {
    if (docked == IsDocked()) return;
    // The place on the screen has to be read before setParent, which changes what the window's
    // coordinates are relative to.
    const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
    // ReportFloatingPlace ignores a hidden window, so the switch itself is not reported as a move
    // by the user.
    hide();
    tip_->Hide();
    if (docked) {
        setParent(&owner_, Qt::Widget);
        // With the owner's client area at (200, 100) on the screen, a window at (260, 140) becomes
        // a child at (60, 40).
        setGeometry(QRect(owner_.mapFromGlobal(onScreen.topLeft()), onScreen.size()));
    } else {
        setParent(&owner_, Qt::Window);
        setWindowTitle(kCaption);
        setGeometry(onScreen);
    }
}

void CGSensor::ReportFloatingPlace() {
    if (isWindow() && isVisible()) emit floatingMoved(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void CGSensor::resizeEvent(QResizeEvent*) { ReportFloatingPlace(); }

void CGSensor::moveEvent(QMoveEvent*) { ReportFloatingPlace(); }

void CGSensor::closeEvent(QCloseEvent* event) {
    event->ignore();
    // Posted rather than sent, so the owner can delete the window after this handler has returned.
    QCoreApplication::postEvent(&owner_, new EngineEvent(UM_GSENSOR_CLOSE, 0, nullptr));
}

// An accepted press stops here; otherwise Qt would pass it on to the owner while the window is
// docked.
void CGSensor::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CGSensor::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CGSensor::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A repeated event for the same point must not hide the tip and show it again.
    if (lastMouse_ == at) return;
    lastMouse_ = at;
    tip_->Hide();
    if (const std::optional<ValueTip> values = graph_.TipAt(at.x(), at.y())) {
        tip_->ShowValues(*values);
        tip_->Show(mapToGlobal(at));
    }
}

void CGSensor::PaintPicture(const GSensorPicture& picture) {
    const qreal scale = devicePixelRatioF();
    // The height is at least 1 because a QImage without height is null and cannot be painted on. A
    // window of 800 x 200 at scale 1.5 gets a picture 1280 x 200 in logical units, 1920 x 300 in
    // pixels.
    const QSize size(std::max(kGraphPictureWidth, width()), std::max(height(), 1));
    if (picture_.size() != size * scale || picture_.devicePixelRatio() != scale) {
        picture_ = QImage(size * scale, QImage::Format_RGB32);
        picture_.setDevicePixelRatio(scale);
    }
    QPainter painter(&picture_);
    painter.fillRect(QRect(QPoint(0, 0), size),
                     picture.background ? ToQColor(*picture.background) : palette().color(QPalette::Button));

    painter.setFont(font());
    for (const BandText& text : picture.band) {
        painter.setPen(ToQColor(text.colour));
        painter.drawText(QRect(text.x, 0, kGraphPictureWidth - text.x, kGraphBandHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text.text));
    }

    // Targets are in logical units but source rectangles are in pixels of the pixmap, hence the
    // factor: at scale 1.5 a sourceX of 20 starts at pixel 30.
    const QPixmap scalePicture = SkinPictureSource::Shared().Bitmap(kScalePicture, scale).Frame(0);
    if (!scalePicture.isNull()) {
        const QSizeF logical = scalePicture.deviceIndependentSize();
        painter.drawPixmap(QPointF(0, kGraphBandHeight), scalePicture);
        for (const TileCopy& tile : BackgroundTiles(static_cast<int>(logical.width())))
            painter.drawPixmap(QRectF(tile.x, kGraphBandHeight, tile.width, logical.height()), scalePicture,
                               QRectF(tile.sourceX * scale, 0, tile.width * scale, logical.height() * scale));
    }

    if (picture.cursorX) {
        painter.setPen(QPen(ToQColor(kGraphCursorColour), 1));
        painter.drawLine(*picture.cursorX, kGraphCursorBottom, *picture.cursorX, kGraphBandHeight);
    }

    // The merge pen: each curve's colour OR-ed into what lies below.
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    // Where a pure red and a pure green curve cross, the OR gives yellow, so no curve hides
    // another. Everything else has to be painted before this point, as the mode stays set on the
    // painter.
    for (size_t axis = 0; axis < kGraphAxisColours.size(); ++axis) {
        painter.setPen(QPen(ToQColor(kGraphAxisColours[axis]), 1));
        for (const CurveSegment& segment : picture.segments)
            painter.drawLine(segment.x0, segment.y0[axis], segment.x1, segment.y1[axis]);
    }
}

void CGSensor::paintEvent(QPaintEvent*) {
    graph_.SetWindowSize(width(), height());
    PaintPicture(graph_.Draw());
    const qreal scale = devicePixelRatioF();
    // The source rectangle counts image pixels: a window 800 wide at scale 1.5 takes the left
    // 1200.
    QPainter(this).drawImage(QPointF(0, 0), picture_, QRectF(QPointF(0, 0), QSizeF(size()) * scale));
}
