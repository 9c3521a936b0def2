// The Select Disk dialog: its controls by ID, the drive list, the password
// field, confirming each kind of source and the close box.
#include "gui/dialogs/SourcegetDlg.h"

#include "RecordingPrompts.h"
#include "Screenshots.h"
#include "app/Language.h"
#include "frontend/SkinControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Makes a card that differs from others by number and key alone. At 512 bytes a sector, 8,388,608
// sectors are 4,294,967,296 bytes, which the drive list shows as 4.3 GB; a change of this size
// changes the item text that the first test expects.
CardDevice Card(int number, std::string key) {
    CardDevice card;
    card.diskNumber = number;
    card.driveKey = std::move(key);
    card.sectors = 8'388'608;
    return card;
}

// Finds a control by its object name, so ID 1049 is looked up as "ctl_1049". findChild gives null
// when no child has that name and also when the child has another widget type, so a null check
// tests both the ID and the type.
template <class Widget>
Widget* Control(QWidget& dialog, int id) {
    return dialog.findChild<Widget*>(QStringLiteral("ctl_%1").arg(id));
}

}  // namespace

class SourcegetDlgTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the test functions, so the language is set before the first
    // dialog is made.
    void initTestCase() { g_LanguageID = kLangEnglish; }

    void showsTheDrivesAndTheChoice() {
        // The second list names the drives chosen before. "/tmp/card.img" is the second card, so
        // the list has to open at index 1 and not at its first entry.
        SelectDiskModel model({Card(0, "/dev/sdb"), Card(1, "/tmp/card.img")}, {"/tmp/card.img"});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, false, "/backup/", nullptr, nullptr}, prompts);
        auto* drives = Control<QComboBox>(dialog, 1049);
        QVERIFY(drives != nullptr);
        QCOMPARE(drives->count(), 2);
        QCOMPARE(drives->currentIndex(), 1);
        QCOMPARE(drives->itemText(0), QStringLiteral("/dev/sdb  (4.3 GB)"));
        // In this set-up, where the dialog's second argument is false, the password field exists
        // but takes no input. The other tests pass true.
        QVERIFY(!Control<QLineEdit>(dialog, 1025)->isEnabled());
        QCOMPARE(Control<QLineEdit>(dialog, 1036)->text(), QStringLiteral("/backup/"));
        QVERIFY(Control<QRadioButton>(dialog, 1038)->isChecked());
        // These controls are checked for presence alone; what they do is left to the tests below.
        for (const int id : {1109, 1094}) QVERIFY(Control<QRadioButton>(dialog, id) != nullptr);
        for (const int id : {1000, 1001, 1005}) QVERIFY(Control<QPushButton>(dialog, id) != nullptr);
        QVERIFY(Control<QLineEdit>(dialog, 1093) != nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        SaveScreenshot(dialog, QStringLiteral("SourcegetDlg"));
    }

    // With no drive to select, Confirm shows text 304 and leaves the result empty. Rejected is
    // also the value a QDialog starts with, so the last check shows that the dialog was not
    // accepted, not that something closed it.
    void confirmingWithoutADriveSaysSoAndStays() {
        SelectDiskModel model({}, {});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, true, "", nullptr, nullptr}, prompts);
        dialog.Confirm();
        QCOMPARE(prompts.TextIds(), std::vector<int>{304});
        QVERIFY(!dialog.Result().choice.has_value());
        QCOMPARE(dialog.result(), int{QDialog::Rejected});
    }

    void confirmingACardHandsOverThePassword() {
        SelectDiskModel model({Card(3, "/dev/sdc")}, {});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, true, "", nullptr, nullptr}, prompts);
        Control<QLineEdit>(dialog, 1025)->setText(QStringLiteral("1234"));
        // Confirms through the button instead of calling Confirm, so the connection of control
        // 1005 is tested as well.
        Control<QPushButton>(dialog, 1005)->click();
        const SelectDiskResult result = dialog.Result();
        // QVERIFY leaves the test function when it fails, so the lines below can read the choice
        // without finding it empty.
        QVERIFY(result.choice.has_value());
        QCOMPARE(result.choice->kind, WindowSourceKind::kCard);
        QCOMPARE(result.choice->card->diskNumber, 3);
        QCOMPARE(QString::fromStdString(result.choice->password), QStringLiteral("1234"));
        QCOMPARE(dialog.result(), int{QDialog::Accepted});
    }

    // Choosing a single file gives the same kind of source as a list, with one name in it. The
    // dialog must survive a Confirm that does nothing: the second Confirm on the same object
    // succeeds once a path is set, and no prompt appears in either case.
    void aFileBecomesAListOfOne() {
        SelectDiskModel model({Card(0, "/dev/sdb")}, {});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, true, "", nullptr, nullptr}, prompts);
        Control<QRadioButton>(dialog, 1109)->click();
        dialog.Confirm();  // no path: nothing happens
        QVERIFY(!dialog.Result().choice.has_value());
        Control<QLineEdit>(dialog, 1093)->setText(QStringLiteral("/clips/a.avi"));
        dialog.Confirm();
        QVERIFY(dialog.Result().choice.has_value());
        QCOMPARE(dialog.Result().choice->kind, WindowSourceKind::kList);
        QCOMPARE(dialog.Result().choice->names, std::vector<std::string>{"/clips/a.avi"});
        QVERIFY(prompts.shown.empty());
    }

    // The model and the radio buttons have to change together: picking a drive while the folder is
    // chosen moves both back to the card.
    void pickingADriveSwitchesBackToDisk() {
        SelectDiskModel model({Card(0, "/dev/sdb"), Card(1, "/dev/sdc")}, {});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, true, "", nullptr, nullptr}, prompts);
        Control<QRadioButton>(dialog, 1094)->click();
        QCOMPARE(model.Kind(), WindowSourceKind::kList);
        // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so the
        // test emits it by hand with the index of the second drive.
        emit Control<QComboBox>(dialog, 1049)->activated(1);
        QVERIFY(Control<QRadioButton>(dialog, 1038)->isChecked());
        QCOMPARE(model.Kind(), WindowSourceKind::kCard);
        QCOMPARE(model.Selection(), 1);
    }

    // The last source touched wins. Browsing for a folder selects the folder button, then the
    // added image takes the choice back, so Confirm hands over card 7 and not "/video/".
    void theFolderChoiceAndAnAddedImage() {
        SelectDiskModel model({Card(0, "/dev/sdb")}, {});
        RecordingPrompts prompts;
        const auto chooseFolder = [] { return std::optional<std::string>("/video/"); };
        const auto addImage = [](const std::string& path) {
            CardDevice card = Card(7, path);
            return std::optional<CardDevice>(card);
        };
        CSourcegetDlg dialog({&model, true, "", chooseFolder, addImage}, prompts);
        dialog.BrowseFolder();
        QCOMPARE(Control<QLineEdit>(dialog, 1036)->text(), QStringLiteral("/video/"));
        QVERIFY(Control<QRadioButton>(dialog, 1094)->isChecked());
        model.AddImage(Card(7, "/tmp/x.img"));  // as AddCardImage does after its file chooser
        dialog.Confirm();
        QCOMPARE(dialog.Result().choice->kind, WindowSourceKind::kCard);
        QCOMPARE(dialog.Result().choice->card->diskNumber, 7);
    }

    // Closing is no choice, yet the drive shown is still reported so that it can be remembered.
    // "/dev/sdc" is preselected as the second entry, which tells it from a plain fallback to the
    // first.
    void theCloseBoxKeepsTheDriveShown() {
        SelectDiskModel model({Card(0, "/dev/sdb"), Card(1, "/dev/sdc")}, {"/dev/sdc"});
        RecordingPrompts prompts;
        CSourcegetDlg dialog({&model, true, "", nullptr, nullptr}, prompts);
        // QDialog rejects on close only while it is visible, so the dialog is shown and exposed
        // before it is closed.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.close();
        QVERIFY(!dialog.Result().choice.has_value());
        QCOMPARE(dialog.Result().chosenDrivesOnClose, std::optional(std::vector<std::string>{"/dev/sdc"}));
    }
};

QTEST_MAIN(SourcegetDlgTest)
#include "SourcegetDlgTest.moc"
