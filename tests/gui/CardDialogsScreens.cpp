// Screenshots of the Backup dialog and the ToolBox on a real X display
// (Xvfb), opened from the main window on a simulator card through the real
// engine, saved as <build>/screenshots/card-dialogs/<name>.png:
//   backup-dialog   the Backup dialog of the first group, its first row checked
//   backup-dialog-ru  the same in Russian
//   video-menu      the video view's menu over the main window, a recording open
//   toolbox         the ToolBox once it has checked the card's password
//   toolbox-ru      the same after its language was switched to Russian
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" orb_gui_card_dialogs_screens
#include "WindowFixture.h"

#include "app/Language.h"
#include "frontend/SkinControls.h"
#include "gui/core/VideoView.h"
#include "gui/dialogs/BackUpDlg.h"
#include "gui/dialogs/ToolBoxDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace window_test;

namespace {

constexpr int kLongWait = 60000;

// Grabs the window `widget` (with the area of `also`) as the X server shows it.
void SaveShot(QWidget& widget, const QString& name, const QWidget* also = nullptr) {
    const QString folder = QStringLiteral(ORB_BINARY_DIR "/screenshots/card-dialogs");
    QDir().mkpath(folder);
    widget.repaint();  // painted and flushed to the X server before the grab
    QCoreApplication::processEvents();
    QRect frame = widget.frameGeometry();
    if (also != nullptr) frame = frame.united(also->frameGeometry());
    const QPixmap shot = widget.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral("%1/%2.png").arg(folder, name)));
}

}  // namespace

class CardDialogsScreens : public QObject {
    Q_OBJECT
private slots:
    void theBackupDialogAndTheToolBox() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        fixture.prompts.folder = fixture.dir.path().string();

        bool shown = false;
        QString shotName;
        fixture.prompts.backupDialog = [&](BackupDialogModel& model, const std::string& folder, int returnPosition,
                                           const WindowPrompts::StartJob& start) {
            CBackUpDlg dialog(model, folder, returnPosition, start, fixture.prompts, &window);
            QTimer::singleShot(0, &dialog, [&] {
                auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("ctl_1019"));
                list->topLevelItem(0)->setCheckState(0, Qt::Checked);
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                SaveShot(dialog, shotName);
                shown = true;
                dialog.reject();
            });
            dialog.exec();
        };
        // In English and in Russian, whose texts are among the longest.
        for (const auto& [language, name] : {std::pair{kLangEnglish, "backup-dialog"}, {0x0419, "backup-dialog-ru"}}) {
            g_LanguageID = language;
            shotName = QString::fromLatin1(name);
            shown = false;
            window.RunCommand(ctl::kSave);
            QVERIFY(shown);
        }
        g_LanguageID = kLangEnglish;

        bool menuShown = false;
        QTimer::singleShot(0, &window, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menu->repaint();
            SaveShot(window, QStringLiteral("video-menu"), menu);
            menuShown = true;
            menu->close();
        });
        emit window.View().ContextMenuAsked(window.View().mapToGlobal(QPoint(40, 40)));
        QVERIFY(menuShown);

        window.RunCommand(ctl::kToolBox);
        CToolBoxDlg* toolBox = window.ToolBox();
        QVERIFY(toolBox != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(toolBox));
        QTRY_VERIFY_WITH_TIMEOUT(toolBox->Ready(), kLongWait);
        SaveShot(*toolBox, QStringLiteral("toolbox"));
        auto* languages = toolBox->findChild<QComboBox*>(QStringLiteral("ctl_%1").arg(toolbox_ctl::kLanguages));
        languages->setCurrentIndex(languages->findText(QStringLiteral("русский")));
        toolBox->findChild<QPushButton*>(QStringLiteral("ctl_%1").arg(toolbox_ctl::kLanguageApply))->click();
        SaveShot(*toolBox, QStringLiteral("toolbox-ru"));
        g_LanguageID = kLangEnglish;
        toolBox->close();
        QTRY_VERIFY(window.ToolBox() == nullptr);
    }
};

QTEST_MAIN(CardDialogsScreens)
#include "CardDialogsScreens.moc"
