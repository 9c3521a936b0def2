// The exports from the main window, through the real engine on simulator
// card images: a clip from the video view's menu (with its progress dialog),
// a GPS track from the Backup dialog (with the job's progress bar), and
// recordings without GPS or G-sensor data, which are told so and leave no
// file. The files are read with ffprobe and gpsbabel.
#include "WindowFixture.h"

#include "frontend/SkinControls.h"
#include "gui/core/VideoView.h"
#include "gui/dialogs/BackUpDlg.h"
#include "gui/skin/CTextProgressCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace window_test;
namespace fs = std::filesystem;

namespace {

constexpr int kLongWait = 60000;  // ms; a clip on a busy machine

// Blocks until the program ends. A program that does not start, runs longer than two minutes or
// exits with an error gives an empty string, so the caller's check on the output fails. Only
// standard output is returned.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Opens the video view's menu and chooses the entry `command` with the
// keyboard, as a user would; false when the entry is not there or disabled.
bool ChooseFromVideoMenu(CKVPLAYDlg& window, int command) {
    // Set by the timer's lambda, which holds it by reference. This works because the menu runs its
    // own event loop inside the emit below: the lambda has finished by the time the function
    // returns.
    bool chosen = false;
    // Queued before the menu is asked for, because the emit does not return while the menu is
    // open.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        QAction* action = menu->findChild<QAction*>(QStringLiteral("menu_%1").arg(command));
        if (action == nullptr || !action->isEnabled()) {
            // The menu has to be closed here as well, or the emit below would go on waiting for a
            // choice.
            menu->close();
            return;
        }
        // Return triggers the active entry, so the wanted one is made active first.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        chosen = true;
    });
    // The signal carries a screen position, hence the mapping from the view's own coordinates.
    emit window.View().ContextMenuAsked(window.View().mapToGlobal(QPoint(20, 20)));
    return chosen;
}

}  // namespace

class ExportsTest : public QObject {
    Q_OBJECT
private slots:
    void aClipFromTheVideoMenuIsAnMp4OfTheRecording() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string clip = fixture.dir.File("clip.mp4");
        // The answer to the file prompt has to be in place before the command runs, since the
        // command asks for the file at once.
        fixture.prompts.exportFile = clip;

        QVERIFY(ChooseFromVideoMenu(window, menu_id::kExportClip));
        QCOMPARE(fixture.prompts.exportProposals.size(), size_t{1});
        QVERIFY2(fixture.prompts.exportProposals[0].ends_with("/F2024-05-14-09-00-00.mp4"),
                 fixture.prompts.exportProposals[0].c_str());
        // The window stays usable while the clip is written.
        QVERIFY(window.findChild<QProgressDialog*>(QStringLiteral("exportProgress")) != nullptr);
        QVERIFY(window.isEnabled());

        // The message is the sign that the export has ended, so the file is read only after it.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.shown.size(), size_t{1}, kLongWait);
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{kTextExportWritten});
        QCOMPARE(fixture.prompts.shown[0].text, "The export is written:\n" + clip);
        // The dialog may be deleted a little later than the message appears, so its absence is
        // polled.
        QTRY_VERIFY(window.findChild<QProgressDialog*>(QStringLiteral("exportProgress")) == nullptr);
        const QString probe =
            RunTool(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,nb_read_frames"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), QString::fromStdString(clip)});
        // With count_frames ffprobe decodes the stream and counts its frames, and the csv form
        // prints one line per stream: the codec name, then the count, as in "h264,60".
        QVERIFY2(probe.contains(QStringLiteral("h264,60")), qPrintable(probe));  // every frame of the recording
        QVERIFY2(probe.contains(QStringLiteral("aac")), qPrintable(probe));
    }

    void aGpsTrackFromTheBackupDialogHoldsTheCheckedRecordingsFixes() {
        WindowFixture fixture;
        CardSpec spec;
        // The card needs sensor data here: on the default card the GPS export ends with the
        // message that there is none, as a later test shows.
        spec.sensors = true;
        CKVPLAYDlg& window = StartOnCard(fixture, spec);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string folder = fixture.dir.File("out");
        fs::create_directories(folder);
        fixture.prompts.folder = folder;
        // A failed check inside a lambda only leaves the lambda, so the result is carried out in
        // this flag and verified after the command has returned.
        bool runningSeen = false;
        fixture.prompts.backupDialog = [&](BackupDialogModel& model, const std::string& path, int returnPosition,
                                           const WindowPrompts::StartJob& start) {
            // The real dialog is built on the model and the start function the window hands over,
            // so the job starts the same way as for a user.
            CBackUpDlg dialog(model, path, returnPosition, start, fixture.prompts, &window);
            // Queued before exec(), so it runs inside the dialog's event loop. With the dialog as
            // its context it is dropped if the dialog goes first.
            QTimer::singleShot(0, &dialog, [&] {
                auto* output = dialog.findChild<QComboBox*>(QStringLiteral("backupOutput"));
                QCOMPARE(output->currentText(), QStringLiteral("AVI backup"));
                output->setCurrentIndex(output->findText(QStringLiteral("GPS track (GPX)")));
                dialog.findChild<QCheckBox*>(QStringLiteral("ctl_1020"))->click();
                dialog.findChild<QPushButton*>(QStringLiteral("ctl_1003"))->click();
                // Read straight after the click on the start button: the export must already be
                // running then, not only once the dialog has closed.
                runningSeen = window.ExportRunning() && window.State() == UiState::kJobRunning;
            });
            dialog.exec();
        };
        window.RunCommand(ctl::kSave);
        QVERIFY(runningSeen);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.shown.size(), size_t{1}, kLongWait);
        // The window has to leave the job state again when the export ends.
        QCOMPARE(window.State(), UiState::kSourceOpen);
        const std::string track = folder + "/F2024-05-14-09-00-00.gpx";
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{kTextExportWritten});
        QCOMPARE(fixture.prompts.shown[0].text, "The export is written:\n" + track);
        // The first group: two recordings of 4 s, one fix a second.
        const QString points =
            RunTool(QStringLiteral("gpsbabel"),
                    {QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"), QString::fromStdString(track),
                     QStringLiteral("-o"), QStringLiteral("csv"), QStringLiteral("-F"), QStringLiteral("-")});
        // gpsbabel prints one line per point: 2 recordings of 4 s with one fix a second make 8.
        // Skipping empty parts drops the piece after the last line break.
        QVERIFY2(points.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == 8, qPrintable(points));
    }

    // Stop from the clip's progress dialog and, for the Backup dialog's
    // clip, the window's Stop button: the export ends at once, says so and
    // leaves no file.
    void aStoppedClipLeavesNothing() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture, CardSpec{3, 4500, {}});
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string folder = fixture.dir.File("out");
        fs::create_directories(folder);
        fixture.prompts.folder = folder;
        // Both exports write into the same folder, so the one check for an empty folder at the end
        // covers the two of them.
        fixture.prompts.exportFile = folder + "/clip.mp4";
        const auto* bar = static_cast<CTextProgressCtrl*>(window.Control(ctl::kProgress));

        // From the video menu.
        QVERIFY(ChooseFromVideoMenu(window, menu_id::kExportClip));
        auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("exportProgress"));
        QVERIFY(progress != nullptr);
        // Waits for real progress, so that the stop hits an export that is under way and not one
        // that has yet to begin.
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, kLongWait);
        // The progress dialog's push button is its cancel button, so it is found by type alone.
        progress->findChild<QPushButton*>()->click();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.shown.size(), size_t{1}, kLongWait);

        // From the Backup dialog.
        fixture.prompts.backupDialog = [&](BackupDialogModel& model, const std::string& path, int returnPosition,
                                           const WindowPrompts::StartJob& start) {
            // This dialog only starts the clip. The stop comes from the main window after exec()
            // has returned.
            CBackUpDlg dialog(model, path, returnPosition, start, fixture.prompts, &window);
            QTimer::singleShot(0, &dialog, [&] {
                auto* output = dialog.findChild<QComboBox*>(QStringLiteral("backupOutput"));
                output->setCurrentIndex(output->findText(QStringLiteral("MP4 clip")));
                dialog.findChild<QCheckBox*>(QStringLiteral("ctl_1020"))->click();
                dialog.findChild<QPushButton*>(QStringLiteral("ctl_1003"))->click();
            });
            dialog.exec();
        };
        window.RunCommand(ctl::kSave);
        // The Backup dialog's job reports on the window's own progress bar and not in a progress
        // dialog, so the wait for progress looks there.
        QTRY_VERIFY_WITH_TIMEOUT(bar->GetPos() > 0, kLongWait);
        window.RunCommand(ctl::kStop);
        // The messages were not cleared after the first stop, so the second one brings the count
        // to two.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.shown.size(), size_t{2}, kLongWait);
        QCOMPARE(window.State(), UiState::kSourceOpen);
        QVERIFY(!window.ExportRunning());

        QCOMPARE(fixture.prompts.TextIds(), (std::vector<int>{kTextExportStopped, kTextExportStopped}));
        QVERIFY(fs::is_empty(folder));
    }

    void recordingsWithoutGpsOrGSensorDataAreToldSoAndLeaveNoFile() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string folder = fixture.dir.File("out");
        fs::create_directories(folder);
        const struct {
            int command;
            const char* file;
            int text;
        } cases[] = {
            {menu_id::kExportGpsTrack, "track.gpx", kTextExportNoGpsData},
            {menu_id::kExportGSensor, "g.csv", kTextExportNoGSensorData},
        };
        for (const auto& c : cases) {
            // Clearing the list makes the wait for one message below wait for this case's message
            // instead of finding the previous one.
            fixture.prompts.shown.clear();
            fixture.prompts.exportFile = folder + "/" + c.file;
            QVERIFY(ChooseFromVideoMenu(window, c.command));
            QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.shown.size(), size_t{1}, kLongWait);
            QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{c.text});
            // Checked after the message, when the export has ended, so a file left behind would be
            // seen.
            QVERIFY(fs::is_empty(folder));
        }
        // The list was cleared at the start of the last case, so its first entry is the G-sensor
        // message.
        QVERIFY(fixture.prompts.shown[0].text.find("no G-sensor data") != std::string::npos);
    }

    void theExportsAreDisabledWhileNothingIsOpen() {
        WindowFixture fixture;
        // The window is made without StartOnCard, so no recording is open when the menu is asked
        // for.
        fixture.Window();
        for (const int command : {menu_id::kExportClip, menu_id::kExportGpsTrack, menu_id::kExportGSensor})
            QVERIFY(!ChooseFromVideoMenu(fixture.Window(), command));
        // No file name was proposed, so none of the three commands got as far as the file prompt.
        QVERIFY(fixture.prompts.exportProposals.empty());
    }
};

QTEST_MAIN(ExportsTest)
#include "ExportsTest.moc"
