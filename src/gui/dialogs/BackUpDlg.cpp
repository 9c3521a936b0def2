/*
 * Shows a BackupDialogModel as a list with check boxes and turns the user's clicks into calls on
 * it. The model holds the state: the handlers of the list and the select-all box change the model,
 * then ShowModel copies its checks and size text back into the widgets. Confirm asks the model for
 * a request and closes, shows a message or passes the request to startJob_, whose answer arrives
 * through a callback. The model and the prompts are held by reference and must outlive the dialog.
 */
#include "gui/dialogs/BackUpDlg.h"

#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

constexpr int kListIcons = 165;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CBackUpDlg::CBackUpDlg(BackupDialogModel& model, std::string folder, int returnPosition,
                       WindowPrompts::StartJob startJob, WindowPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      model_(model),
      folder_(std::move(folder)),
      returnPosition_(returnPosition),
      startJob_(std::move(startJob)),
      prompts_(prompts) {
    setWindowTitle(Text(model.Caption()));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ctl_1019"));
    list_->setRootIsDecorated(false);
    // The template's font size, for which its widths were made.
    QFont font = list_->font();
    font.setPointSize(8);
    list_->setFont(font);
    QStringList titles;
    for (const BackupColumn& column : kBackupColumns) titles << Text(LoadLangString(column.title));
    list_->setHeaderLabels(titles);
    for (size_t column = 0; column < kBackupColumns.size(); ++column)
        list_->setColumnWidth(static_cast<int>(column), kBackupColumns[column].width);
    const SkinFrames icons = SkinPictureSource::Shared().Bitmap(kListIcons, devicePixelRatioF());
    // Items are added in the model's order, so an item's index is its row number. ShowModel and
    // the itemChanged handler rely on this, so the list must not be sorted.
    for (const BackupRow& row : model.Rows()) {
        auto* item = new QTreeWidgetItem(list_, {Text(row.id), Text(row.startText), Text(row.endText)});
        item->setIcon(0, icons.Frame(static_cast<int>(row.image)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    // The design's widths, wider where this desktop's font needs it: a time
    // that is cut off is no use.
    for (int column = 0; column + 1 < list_->columnCount(); ++column) {  // the last one fills the rest
        // The designed width is read first because resizeColumnToContents overwrites it. Designed
        // 120 with contents of 135 ends at 135; with contents of 90 it stays 120.
        const int designed = list_->columnWidth(column);
        list_->resizeColumnToContents(column);
        list_->setColumnWidth(column, std::max(designed, list_->columnWidth(column)));
    }
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the last column's spare width only
    list_->setGeometry(ToQRect(kBackupListRect));
    selectAll_ = new QCheckBox(Text(model.SelectAllText()), this);
    selectAll_->setObjectName(QStringLiteral("ctl_1020"));
    selectAll_->setGeometry(ToQRect(kBackupSelectAllRect));
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("ctl_1034"));
    size_->setGeometry(ToQRect(kBackupSizeRect));
    size_->setVisible(model.SizeLabelShown());
    // Without choices output_ stays null and no box is made.
    if (const std::vector<BackupOutputChoice> choices = model.OutputChoices(); !choices.empty()) {
        output_ = new QComboBox(this);
        output_->setObjectName(QStringLiteral("backupOutput"));
        for (const BackupOutputChoice& choice : choices)
            output_->addItem(Text(LoadLangString(choice.text)), static_cast<int>(choice.output));
        // The current choice is set before the signal is connected, so showing it does not call
        // SetOutput.
        output_->setCurrentIndex(output_->findData(static_cast<int>(model.Output())));
        output_->setGeometry(ToQRect(kBackupOutputRect));
        connect(output_, &QComboBox::currentIndexChanged, this,
                [this] { model_.SetOutput(static_cast<BackupOutput>(output_->currentData().toInt())); });
    }
    main_ = new QPushButton(Text(model.MainButtonText()), this);
    main_->setObjectName(QStringLiteral("ctl_1003"));
    main_->setGeometry(ToQRect(kBackupMainButtonRect));
    main_->setDefault(true);
    setFixedSize(kBackupDialogSize.width, kBackupDialogSize.height);

    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        model_.SetChecked(list_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
        ShowModel();
    });
    // clicked, unlike toggled, is not emitted by setChecked, so ShowModel can update the box
    // without starting SelectAll again.
    connect(selectAll_, &QCheckBox::clicked, this, [this](bool checked) {
        model_.SelectAll(checked);
        ShowModel();
    });
    connect(main_, &QPushButton::clicked, this, &CBackUpDlg::Confirm);
    ShowModel();
}

void CBackUpDlg::ShowModel() {
    // setCheckState would emit itemChanged, whose handler calls ShowModel again. The signals stay
    // blocked until this method returns.
    const QSignalBlocker quiet(list_);
    const std::vector<BackupRow>& rows = model_.Rows();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        list_->topLevelItem(row)->setCheckState(0,
                                                rows[static_cast<size_t>(row)].checked ? Qt::Checked : Qt::Unchecked);
    selectAll_->setChecked(model_.SelectAllChecked());
    size_->setText(Text(model_.SizeText()));
}

void CBackUpDlg::Confirm() {
    const CardJobRequest request = model_.Confirm(folder_, returnPosition_);
    switch (request.outcome) {
    case CardJobRequest::Outcome::kNoJob:
        // There is nothing to start, so the dialog simply closes and startJob_ is not called.
        accept();
        return;
    case CardJobRequest::Outcome::kRefused:
        // A refusal leaves the dialog open with its checks as they were shown; the message is
        // optional.
        if (request.message) prompts_.ShowMessage(*request.message, MessageContext{{}, {}, request.detail});
        return;
    case CardJobRequest::Outcome::kStart: {
        // Disabled before the call, so that a second click cannot hand over another job while the
        // answer is pending, and so that an answer given during the call itself still finds the
        // button to enable again.
        main_->setEnabled(false);
        // The answer may come after the dialog has been destroyed. The QPointer is null by then,
        // and the callback returns without touching the dialog or the model.
        const QPointer<CBackUpDlg> alive(this);
        startJob_(request, [alive](bool accepted) {
            if (!alive) return;
            alive->main_->setEnabled(true);
            // The model hears the answer in both cases, before the dialog closes or shows the
            // refusal.
            const std::optional<UserMessage> refusal = alive->model_.JobStarted(accepted);
            if (accepted) {
                alive->accept();
                return;
            }
            if (refusal) alive->prompts_.ShowMessage(*refusal);
        });
        return;
    }
    }
}
