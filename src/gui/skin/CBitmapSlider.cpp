/*
 * Turns mouse, key and resize events into calls on model_ and paints the outcome from up to four
 * pictures. The model does the arithmetic and returns a SliderNotice when listeners are to hear of
 * a change; Notice() then repaints, posts the event and emits the signal. Setters called from code
 * repaint at most and send no notice, so a program that moves the thumb does not hear its own
 * move. The model depends on the sizes of the widget and the thumb, which resizing and new thumb
 * pictures feed into it.
 */
#include "gui/skin/CBitmapSlider.h"

#include "gui/core/EngineEvents.h"
#include "gui/skin/SkinPictureSource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// A key without an entry gives nullopt, and keyPressEvent then leaves it to QWidget, so that a
// parent can still get it.
std::optional<SliderKey> SliderKeyOf(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        return SliderKey::kPageUp;
    case Qt::Key_PageDown:
        return SliderKey::kPageDown;
    case Qt::Key_Home:
        return SliderKey::kHome;
    case Qt::Key_End:
        return SliderKey::kEnd;
    case Qt::Key_Left:
        return SliderKey::kLeft;
    case Qt::Key_Right:
        return SliderKey::kRight;
    case Qt::Key_Up:
        return SliderKey::kUp;
    case Qt::Key_Down:
        return SliderKey::kDown;
    default:
        return std::nullopt;
    }
}

}  // namespace

CBitmapSlider::CBitmapSlider(int controlId, QWidget* parent) : QWidget(parent), controlId_(controlId) {
    setObjectName(QStringLiteral("ctl_%1").arg(controlId));
    setFocusPolicy(Qt::StrongFocus);
    // Qt holds resize events back while a widget is hidden, so the model needs a size from the
    // start for calls made before the slider is shown.
    model_.SetSize(ToLayoutSize(size()));
}

void CBitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    model_.SetRange(minimum, maximum);
    if (redraw) update();
}

int CBitmapSlider::SetPos(int value) {
    const int pixel = model_.SetPos(value);
    update();
    return pixel;
}

void CBitmapSlider::SetMargins(int left, int top, int right, int bottom) {
    model_.SetMargins(left, top, right, bottom);
    update();
}

void CBitmapSlider::SetVertical(bool vertical) {
    model_.SetVertical(vertical);
    update();
}

void CBitmapSlider::DrawFocusRect(bool draw) {
    drawFocusRect_ = draw;
    update();
}

void CBitmapSlider::SetBitmapChannel(int channel, int activeChannel, bool keyed, ColorRef key) {
    // Without `keyed` the key is dropped, and both channel pictures are drawn without a
    // transparent colour.
    const std::optional<ColorRef> transparent = keyed ? std::optional(key) : std::nullopt;
    channel_ = {channel, transparent};
    activeChannel_ = {activeChannel, transparent};
    update();
}

void CBitmapSlider::SetBitmapThumb(int thumb, int activeThumb, bool keyed, ColorRef key) {
    const std::optional<ColorRef> transparent = keyed ? std::optional(key) : std::nullopt;
    thumb_ = {thumb, transparent};
    activeThumb_ = {activeThumb, transparent};
    UpdateThumbSize();
    update();
}

void CBitmapSlider::SetLook(const SliderLook& look) {
    SetBitmapChannel(look.channel, look.activeChannel, look.channelKeyed);
    SetBitmapThumb(look.thumb, look.activeThumb);
}

void CBitmapSlider::Configure(const std::function<void(BitmapSliderModel&)>& change) {
    // Runs before this method returns, so `change` may capture the caller's locals by reference.
    change(model_);
    update();
}

void CBitmapSlider::SetNoticeReceiver(QObject* receiver) {
    // The flag tells "never set" from "set to null": from here on a null receiver means that
    // nothing is posted, not that the parent gets it.
    noticeToParent_ = false;
    noticeReceiver_ = receiver;
}

QSize CBitmapSlider::sizeHint() const {
    return channel_.id ? ToQSize(SkinPictureSource::Shared().FrameSize(channel_.id)) : QSize(100, 13);
}

void CBitmapSlider::UpdateThumbSize() {
    // Only the normal thumb is measured. The active thumb is drawn from the same top-left corner,
    // so it needs the same size to stay centred.
    model_.SetThumbSize(thumb_.id ? SkinPictureSource::Shared().FrameSize(thumb_.id) : LayoutSize{});
}

void CBitmapSlider::DrawPicture(QPainter& painter, const Picture& picture, const QPoint& at, const QRect& clip) const {
    if (!picture.id) return;
    const QPixmap frame = SkinPictureSource::Shared().Bitmap(picture.id, devicePixelRatioF(), picture.key).Frame(0);
    if (frame.isNull()) return;
    painter.save();
    // A null rectangle means no clipping, but an empty one still clips: with the thumb's centre at
    // pixel 0 the active channel's clip is 0 wide and height() high, which is not null, so none of
    // it is drawn. The save and restore keep this clip from cutting the thumb painted next.
    if (!clip.isNull()) painter.setClipRect(clip);
    painter.drawPixmap(at, frame);
    painter.restore();
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    if (!channel_.id) return;
    QPainter painter(this);
    DrawPicture(painter, channel_, {0, 0});
    // The active channel runs from the low end up to the thumb's centre.
    const int thumbPixel = model_.ThumbPixel();
    DrawPicture(painter, activeChannel_, {0, 0},
                model_.Vertical() ? QRect(0, 0, width(), thumbPixel) : QRect(0, 0, thumbPixel, height()));
    const LayoutRect thumb = model_.ThumbRect();
    // Without an active thumb picture the normal one stays during a drag, so the thumb does not
    // vanish.
    const Picture& thumbPicture = model_.Dragging() && activeThumb_.id ? activeThumb_ : thumb_;
    DrawPicture(painter, thumbPicture, {thumb.left, thumb.top});
    if (drawFocusRect_ && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CBitmapSlider::resizeEvent(QResizeEvent*) { model_.SetSize(ToLayoutSize(size())); }

int CBitmapSlider::PixelAt(const QPointF& position) const {
    // The fraction is dropped: 12.9 becomes pixel 12.
    return static_cast<int>(model_.Vertical() ? position.y() : position.x());
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    model_.MouseDown(PixelAt(event->position()));
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!model_.Dragging()) return QWidget::mouseMoveEvent(event);
    // Repainting is left to Notice(), so a move for which the model returns no notice costs no
    // paint.
    Notice(model_.MouseMove(PixelAt(event->position())));
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    Notice(model_.MouseUp());
    // Needed even without a notice, because the choice of thumb picture depends on Dragging().
    update();
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    const std::optional<SliderKey> key = SliderKeyOf(event->key());
    if (!key) return QWidget::keyPressEvent(event);
    Notice(model_.Key(*key));
}

void CBitmapSlider::changeEvent(QEvent* event) {
    // Handled here and not in Enable(), because Qt also sends this event when a parent widget is
    // enabled or disabled.
    if (event->type() == QEvent::EnabledChange) {
        model_.Enable(isEnabled());
        update();
    }
    QWidget::changeEvent(event);
}

void CBitmapSlider::Notice(std::optional<SliderNotice> notice) {
    if (!notice) return;
    update();
    // The parent is looked up for each notice, so a slider given a new parent reports to that one.
    // The event is only queued and Qt deletes it after delivery; slots connected directly to the
    // signals below run before the receiver sees it.
    if (QObject* receiver = noticeToParent_ ? parent() : noticeReceiver_.data())
        QCoreApplication::postEvent(
            receiver, new EngineEvent(notice->message, notice->position, PayloadOf<SliderSource>::Make({controlId_})));
    if (notice->message == UM_SLIDER_DRAG)
        emit Dragged(notice->position);
    else
        emit Dropped(notice->position);
}
