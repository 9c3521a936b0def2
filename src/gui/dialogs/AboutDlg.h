// CAboutDlg: the About dialog (dialog 100), run modally from the main
// window's system menu. The program's icon, the version line "ORB Player
// Version <version> Release" with the project's version, a second line (a
// setting of the program; left out when empty) and OK. The caption is the
// menu item's string 411 without its mnemonic mark ("About ORBPlayer"), the
// OK button string 128.
//
// Object names: icon ctl_1122, version ctl_1121, second line ctl_1135, OK
// ctl_1.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QString& secondLine, QWidget* parent = nullptr);

    static QString VersionLine();
};
