// CVxSkinButton: a button drawn from a picture strip (frontend/SkinPictures.h)
// over its model SkinButtonModel, which decides the frame: 0 normal, 1 mouse
// over, 2 pressed or checked, 3 disabled. The button takes the size of one
// frame of its picture. Four-frame strips and the pictures' own
// transparency are drawn as they are; a five-frame strip (a replacing file
// with a mask) shows its frame where the mask is black and the parent's
// background elsewhere.
//
// A click is a release over the button after a press on it, or Space; it
// emits clicked(). A toggle button flips its check (toggled()); a radio
// button checks itself and unchecks the other radio CVxSkinButtons of the
// same parent. The text, if any, is drawn centred on one line in the text
// colour, moved by (2, 1) while pressed or checked, embossed grey while
// disabled.
//
// The object name is "ctl_<control ID>"; the tooltip is an ordinary Qt
// tooltip (SetTooltipText). Pictures come from SkinPictureSource::Shared(),
// at the pixel ratio of the screen the button is on.
#pragma once

#include "frontend/SkinButtonModel.h"
#include "gui/skin/SkinPictureSource.h"

#include <QAbstractButton>
#include <QColor>

class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    CVxSkinButton(int controlId, CheckMode mode, QWidget* parent = nullptr);
    explicit CVxSkinButton(int controlId, QWidget* parent = nullptr)
        : CVxSkinButton(controlId, CheckMode::kNone, parent) {}

    int ControlId() const { return controlId_; }

    // Shows bitmap `bitmapId` (0: none) and resizes the button to one frame.
    void SetImage(int bitmapId);
    int Image() const { return bitmapId_; }
    // The size of one frame of the picture (the button's size); empty without one.
    QSize GetFrameSize() const { return frameSize_; }
    // The frame the button shows now.
    int Frame() const { return model_.Frame(); }

    void SetTextColor(const QColor& colour);
    void SetTooltipText(const QString& text) { setToolTip(text); }

    const SkinButtonModel& Model() const { return model_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void Clicked(ButtonClick click);
    void UncheckOtherRadios();

    const int controlId_;
    SkinButtonModel model_;
    int bitmapId_ = 0;
    QSize frameSize_;
    QColor textColour_;
};
