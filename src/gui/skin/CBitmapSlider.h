// CBitmapSlider: a slider drawn from pictures over its model
// BitmapSliderModel (range, position, page size, margins, the thumb's pixel,
// dragging and keys).
//
// Drawing: the channel picture at the slider's top-left corner at its own
// size, the "active" channel over it from the low end up to the thumb's
// centre, then the thumb (the "active" thumb while it is dragged) where the
// model puts it. A picture set with a key colour is drawn with that colour
// transparent (kKeyFromTopLeft: the colour of its top-left pixel). A slider
// without a channel picture is not drawn at all. With DrawFocusRect(true) a
// focused slider gets a dotted focus frame.
//
// Notices. What the design posts to the parent window arrives there as an
// EngineEvent (gui/EngineEvents.h), posted, so that the parent handles the
// slider's messages in the same place and order as the engine's:
//   type UM_SLIDER_DRAG (10449) while the thumb is dragged and its pixel
//        changes,
//   type UM_SLIDER_DROP (10450) when the mouse button is released after a
//        press on the slider, or a key moved the thumb (keys never drag);
//   Value() = the position, payload SliderSource{control ID} (the design's
//   wParam), so one handler tells the sliders apart.
// The same notices are also emitted at once as the signals Dragged(position)
// and Dropped(position), for a parent that prefers connections; such a
// parent sets SetNoticeReceiver(nullptr) so that nothing is posted.
//
// Keys (with focus): Page Up / Page Down -/+ page size, Home / End the
// minimum / maximum, Left and Up -1, Right and Down +1.
//
// The object name is "ctl_<control ID>".
#pragma once

#include "frontend/BitmapSliderModel.h"
#include "frontend/SkinPictures.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Payload of the slider's EngineEvents: which slider sent it.
struct SliderSource {
    int controlId = 0;
};

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(int controlId, QWidget* parent = nullptr);

    int ControlId() const { return controlId_; }

    void SetRange(int minimum, int maximum, bool redraw = true);
    int GetRangeMin() const { return model_.Minimum(); }
    int GetRangeMax() const { return model_.Maximum(); }
    // Clamps to the range; returns the thumb's centre pixel.
    int SetPos(int value);
    int GetPos() const { return model_.GetPos(); }
    // Returns the previous page size.
    int SetPageSize(int pageSize) { return model_.SetPageSize(pageSize); }
    void SetMargins(int left, int top, int right, int bottom);
    void SetVertical(bool vertical);
    // Enables or disables the slider (a drag in progress ends silently).
    void Enable(bool enabled) { setEnabled(enabled); }
    void DrawFocusRect(bool draw);

    // Pictures (bitmap IDs, 0: none). `keyed`: drawn with `key` transparent.
    void SetBitmapChannel(int channel, int activeChannel, bool keyed = false, ColorRef key = kKeyFromTopLeft);
    void SetBitmapThumb(int thumb, int activeThumb, bool keyed = false, ColorRef key = kKeyFromTopLeft);
    // Both at once from a SliderLook (channel keyed by its top-left pixel).
    void SetLook(const SliderLook& look);

    // The pixel of `value` along the slider, whether or not the thumb is
    // there (the G-sensor cursor follows it).
    int PixelOf(int value) const { return model_.PixelOf(value); }
    bool IsDragging() const { return model_.Dragging(); }
    // Changes several settings of the model at once, then redraws (the
    // colour adjust panel's SetUpColourSlider).
    void Configure(const std::function<void(BitmapSliderModel&)>& change);
    const BitmapSliderModel& Model() const { return model_; }

    // Where the notices are posted; the parent by default, null for none.
    void SetNoticeReceiver(QObject* receiver);

    QSize sizeHint() const override;

signals:
    void Dragged(int position);
    void Dropped(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Picture {
        int id = 0;
        std::optional<ColorRef> key;
    };

    int PixelAt(const QPointF& position) const;
    void Notice(std::optional<SliderNotice> notice);
    void UpdateThumbSize();
    void DrawPicture(class QPainter& painter, const Picture& picture, const QPoint& at,
                     const QRect& clip = QRect()) const;

    const int controlId_;
    BitmapSliderModel model_;
    Picture channel_;
    Picture activeChannel_;
    Picture thumb_;
    Picture activeThumb_;
    bool drawFocusRect_ = false;
    bool noticeToParent_ = true;
    QPointer<QObject> noticeReceiver_;
};
