// CBackUpDlg: the Backup dialog (backup, KML export, delete, unlock,
// repair) over BackupDialogModel — the recordings of the current group (the
// damaged ones for a repair) with check boxes, the select-all box, the size
// estimate and the main button, which hands the job to the main window.
// Object names: ctl_1019 the list, ctl_1020 the select-all box, ctl_1034
// the size, ctl_1003 the main button, placed as the model says. In backup
// mode a choice ("backupOutput") above the size says what the main button
// writes: the AVI backup (the default), an MP4 clip or a GPS track.
//
// The main button hands the job to the main window and waits, with the
// button disabled, for its answer: accepted ends the dialog; not accepted
// shows 305 "Save file error!!" and the dialog stays open.
#pragma once

#include "gui/WindowPrompts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class CBackUpDlg final : public QDialog {
    Q_OBJECT
public:
    CBackUpDlg(BackupDialogModel& model, std::string folder, int returnPosition, WindowPrompts::StartJob startJob,
               WindowPrompts& prompts, QWidget* parent = nullptr);

    // The main button.
    void Confirm();

private:
    void ShowModel();

    BackupDialogModel& model_;
    const std::string folder_;
    const int returnPosition_;
    const WindowPrompts::StartJob startJob_;
    WindowPrompts& prompts_;
    QTreeWidget* list_;
    QCheckBox* selectAll_;
    QComboBox* output_ = nullptr;
    QLabel* size_;
    QPushButton* main_;
};
