// CSourcegetDlg: the Select Disk dialog (Open). It shows
// SelectDiskModel's drive list and choice and hands the model's Confirm to
// the main window; the radio buttons, fields and buttons keep the design's
// control IDs as object names (ctl_1038 DISK, ctl_1049 drive list, ctl_1025
// password, ctl_1109 FILE, ctl_1093 file path, ctl_1000 file browse,
// ctl_1094 PATH, ctl_1036 folder path, ctl_1001 folder browse, ctl_1005
// Open). The "..." button beside the drive list ("addCardImage") adds a
// card image file to the list. Its messages go through the window's prompts.
#pragma once

#include "gui/WindowPrompts.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

class CSourcegetDlg final : public QDialog {
    Q_OBJECT
public:
    CSourcegetDlg(const SelectDiskRequest& request, WindowPrompts& prompts, QWidget* parent = nullptr);

    SelectDiskResult Result() const { return result_; }

    // The buttons' work, for the dialog's own buttons and for tests.
    void Confirm();
    void BrowseFile();
    void BrowseFolder();
    void AddCardImage();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowModel();
    void FillDrives();

    SelectDiskRequest request_;
    WindowPrompts& prompts_;
    SelectDiskModel& model_;
    SelectDiskResult result_;
    QRadioButton* disk_;
    QRadioButton* file_;
    QRadioButton* folder_;
    QComboBox* drives_;
    QLineEdit* password_;
    QLineEdit* filePath_;
    QLineEdit* folderPath_;
};
