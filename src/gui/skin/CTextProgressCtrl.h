// CTextProgressCtrl: the job progress bar (control 1010) over its model
// TextProgressModel. The bar part in the bar colour, the rest in the
// background colour, and centred on both the percentage "%d%%" (or the
// control's own text when one is set), in one colour over the bar and
// another over the background. A position that changes neither the bar's
// width nor the text costs no repaint.
//
// The object name is "ctl_<control ID>".
#pragma once

#include "frontend/SkinRecord.h"
#include "frontend/TextProgressModel.h"
#include "gui/skin/QtConversions.h"

#include <QColor>
#include <QString>
#include <QWidget>

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(int controlId, QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int GetPos() const { return model_.Pos(); }
    // Bar, background, text over the background, text over the bar.
    void SetColours(const QColor& bar, const QColor& background, const QColor& textOverBackground,
                    const QColor& textOverBar);
    // Shown instead of the percentage when not empty.
    void SetText(const QString& text);
    QString Text() const;

    const TextProgressModel& Model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextProgressModel model_;
    QString ownText_;
    // The skin's colours until others are set.
    QColor bar_ = ToQColor(SkinRecord{}.progressBar);
    QColor background_ = ToQColor(SkinRecord{}.progressBack);
    QColor textOverBackground_ = ToQColor(SkinRecord{}.progressTextOverBack);
    QColor textOverBar_ = ToQColor(SkinRecord{}.progressTextOverBar);
};
