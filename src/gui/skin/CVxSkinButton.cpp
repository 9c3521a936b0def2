/*
 * Draws a button as one frame of a picture strip and feeds Qt's mouse, key, enabled and check
 * events into a model that picks the frame and says what counts as a click. The checked state
 * exists twice, in Qt and in the model: Clicked() carries a click's result to Qt with
 * setChecked(), and checkStateSet() carries Qt's state to the model. Left presses and Space bypass
 * QAbstractButton's own handling, so clicked() is emitted here for them.
 */
#include "gui/skin/CVxSkinButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CVxSkinButton::CVxSkinButton(int controlId, CheckMode mode, QWidget* parent)
    : QAbstractButton(parent), controlId_(controlId), model_(mode) {
    setObjectName(QStringLiteral("ctl_%1").arg(controlId));
    // Qt ignores setChecked() on a button that is not checkable, so toggle and radio buttons both
    // need this.
    setCheckable(mode != CheckMode::kNone);
    textColour_ = palette().color(QPalette::ButtonText);
}

void CVxSkinButton::SetImage(int bitmapId) {
    bitmapId_ = bitmapId;
    frameSize_ = bitmapId ? ToQSize(SkinPictureSource::Shared().FrameSize(bitmapId)) : QSize();
    // With no picture or an unknown one the frame size is empty and the button keeps the size it
    // has.
    if (!frameSize_.isEmpty()) resize(frameSize_);
    updateGeometry();
    update();
}

void CVxSkinButton::SetTextColor(const QColor& colour) {
    textColour_ = colour;
    update();
}

QSize CVxSkinButton::sizeHint() const { return frameSize_; }

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (bitmapId_) {
        const QPixmap frame = SkinPictureSource::Shared().Bitmap(bitmapId_, devicePixelRatioF()).Frame(model_.Frame());
        if (!frame.isNull()) painter.drawPixmap(0, 0, frame);
    }
    if (text().isEmpty()) return;
    const LayoutPoint offset = model_.TextOffset();
    const QRect area = rect().translated(offset.x, offset.y);
    constexpr int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (!isEnabled()) {
        // Embossed: a light copy one pixel down and right under the grey text.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    } else {
        painter.setPen(textColour_);
    }
    painter.drawText(area, flags, text());
}

void CVxSkinButton::enterEvent(QEnterEvent*) {
    model_.MouseEnter();
    update();
}

void CVxSkinButton::leaveEvent(QEvent*) {
    model_.MouseLeave();
    update();
}

void CVxSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
    // Tells the model that the mouse is over the button before the press, even if no enter event
    // came first.
    model_.MouseEnter();
    model_.MouseDown();
    if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
    update();
}

void CVxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // While the mouse is held the button sees the mouse leave and come back
    // only through its moves.
    const bool over = rect().contains(event->position().toPoint());
    // Only crossing the edge changes the model, so other moves cause no repaint.
    if (over == model_.MouseOver()) return;
    over ? model_.MouseEnter() : model_.MouseLeave();
    update();
}

void CVxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mouseReleaseEvent(event);
    Clicked(model_.MouseUp());
    update();
}

void CVxSkinButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QAbstractButton::keyPressEvent(event);
    // A held key clicks once. The click comes on the press; the base class sees the release but
    // never saw the press, so it does not click again.
    if (!event->isAutoRepeat()) Clicked(model_.SpaceKey());
    update();
}

void CVxSkinButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // isEnabled() is also false when a parent is disabled, and Qt sends this event for that
        // case too.
        model_.SetEnabled(isEnabled());
        update();
    }
    QAbstractButton::changeEvent(event);
}

void CVxSkinButton::checkStateSet() {
    model_.SetChecked(isChecked());
    update();
}

void CVxSkinButton::nextCheckState() {
    // A click made by code (click(), a shortcut) follows the same rules as
    // one made by the mouse.
    if (model_.Mode() != CheckMode::kRadio) return QAbstractButton::nextCheckState();
    // The base class would flip the check, and so uncheck a radio button that is already checked.
    setChecked(true);
    UncheckOtherRadios();
}

void CVxSkinButton::Clicked(ButtonClick click) {
    switch (click) {
    case ButtonClick::kNone:
        return;
    case ButtonClick::kClicked:
        break;
    case ButtonClick::kToggled:
        setChecked(model_.Checked());
        break;
    case ButtonClick::kChecked:
        setChecked(true);
        UncheckOtherRadios();
        break;
    }
    // Comes after the check changes, so a slot already finds this button and the other radios in
    // their new state.
    emit clicked(isChecked());
}

void CVxSkinButton::UncheckOtherRadios() {
    if (!parentWidget()) return;
    // Radios inside nested widgets are not reached. A radio that loses its check emits
    // toggled(false) but not clicked().
    for (CVxSkinButton* other : parentWidget()->findChildren<CVxSkinButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->model_.Mode() == CheckMode::kRadio) other->setChecked(false);
}
