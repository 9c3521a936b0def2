/*
 * Builds one label and one slider for each entry of ColourAdjustSliders() and reports their
 * positions as a ColourAdjustValues. labels_ and sliders_ are filled in the order of that table,
 * so index k means the same entry in all three. Dragging, dropping and resetting run through
 * Preview to the caller's callback, while closing through reject emits the values with Stored.
 */
#include "gui/dialogs/ColorAdjustDlg.h"

#include "app/StringCatalogue.h"
#include "frontend/SkinControls.h"
#include "frontend/SkinPictures.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CVxSkinButton.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr int kColourAdjustDialogId = 270;
constexpr int kResetPicture = 274;

QString Text(int stringId) { return QString::fromStdString(LoadLangString(static_cast<StringId>(stringId))); }

}  // namespace

CColorAdjustDlg::CColorAdjustDlg(const ColourAdjustValues& stored, ColourPreview preview, QWidget* owner)
    : QDialog(owner, Qt::Tool), preview_(std::move(preview)) {
    setObjectName(QStringLiteral("dlg_%1").arg(kColourAdjustDialogId));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    int row = 0;
    for (const ColourAdjustSlider& which : ColourAdjustSliders()) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("ctl_%1").arg(which.labelId));
        auto* slider = new CBitmapSlider(which.controlId, this);
        slider->SetLook(SmallSliderLook());
        slider->DrawFocusRect(false);
        slider->setFixedSize(slider->sizeHint());
        slider->Configure([&](BitmapSliderModel& model) { SetUpColourSlider(model, which, stored); });
        slider->SetNoticeReceiver(nullptr);
        connect(slider, &CBitmapSlider::Dragged, this, &CColorAdjustDlg::Preview);
        connect(slider, &CBitmapSlider::Dropped, this, &CColorAdjustDlg::Preview);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1, Qt::AlignVCenter);
        labels_.push_back(label);
        sliders_.push_back(slider);
        ++row;
    }
    auto* reset = new CVxSkinButton(ctl::kColourReset, this);
    reset->SetImage(kResetPicture);
    reset->setFixedSize(reset->GetFrameSize());
    connect(reset, &CVxSkinButton::clicked, this, &CColorAdjustDlg::Reset);
    resetLabel_ = new QLabel(this);
    resetLabel_->setObjectName(QStringLiteral("ctl_%1").arg(kColourResetLabel));
    grid->addWidget(resetLabel_, row, 0);
    grid->addWidget(reset, row, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // Both calls need the finished widgets: the first fills labels_ and resetLabel_, the second
    // reads the sliders, so the stored values are previewed at once.
    ReapplyTexts();
    Preview();
}

ColourAdjustValues CColorAdjustDlg::Values() const {
    ColourAdjustValues values;
    const auto which = ColourAdjustSliders();
    // The table's value is a pointer to a member, so slider k writes the one field its entry
    // names.
    for (size_t k = 0; k < sliders_.size(); ++k) values.*which[k].value = sliders_[k]->GetPos();
    return values;
}

void CColorAdjustDlg::Reset() {
    const auto which = ColourAdjustSliders();
    for (size_t k = 0; k < sliders_.size(); ++k) sliders_[k]->SetPos(kColourAdjustReset.*which[k].value);
    // The preview waits until the loop is done, so it gets the full set of reset values.
    Preview();
}

void CColorAdjustDlg::ReapplyTexts() {
    setWindowTitle(Text(kColourAdjustCaption));
    const auto which = ColourAdjustSliders();
    for (size_t k = 0; k < labels_.size(); ++k) labels_[k]->setText(Text(which[k].stringId));
    resetLabel_->setText(Text(kColourResetString));
}

void CColorAdjustDlg::Preview() {
    // Calling an empty std::function would throw, so a dialog without a callback skips the
    // preview.
    if (preview_) preview_(Values());
}

void CColorAdjustDlg::reject() {
    // Escape and the close box both end up here in Qt, so leaving the dialog hands over the
    // current values rather than discarding them. deleteLater requires a dialog made with new, and
    // its pointer must not be used after control returns to the event loop.
    emit Stored(Values());
    QDialog::reject();
    deleteLater();
}

void CColorAdjustDlg::keyPressEvent(QKeyEvent* event) {
    // Handled before QDialog sees the key, which would otherwise press a default button; the
    // dialog stays open. Key_Enter is the one on the keypad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Reset();
    QDialog::keyPressEvent(event);
}
