// The main window through the real engine on simulator cards: start-up with
// a card, play, stop, speed, snapshot, repeat, drops, a card that goes away,
// a card with a password, and a window that never stops answering.
#include "WindowFixture.h"

#include "app/Language.h"
#include "base/WindowThread.h"
#include "frontend/SkinControls.h"
#include "gui/core/VideoView.h"
#include "gui/dialogs/ColorAdjustDlg.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/dialogs/MapWindow.h"
#include "gui/panels/GpsPanel.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CTextProgressCtrl.h"

#include <QMenu>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace window_test;

namespace {

// This is an upper limit, not a delay: the QTRY macros run the event loop and go on as soon as
// their condition holds, so a quick machine loses no time.
constexpr int kLongWait = 20000;  // ms; the engine works on a busy machine

// The cast is unchecked, so it holds only while this id names a CBitmapSlider. Callers fetch the
// slider anew for each check instead of keeping a pointer.
CBitmapSlider* PositionSlider(CKVPLAYDlg& window) {
    return static_cast<CBitmapSlider*>(window.Control(ctl::kPositionSlider));
}

// The control is used without a null test, so `id` has to name a control the window has.
bool Enabled(CKVPLAYDlg& window, int id) { return window.Control(id)->isEnabled(); }

}  // namespace

// Each test builds its own WindowFixture, so cards, settings and recorded prompts don't carry over
// from one test to the next. A check with plain QCOMPARE or QVERIFY right after a command states
// that the window changes at once. A check with a QTRY macro concerns something that arrives later
// through the event loop, such as the engine's state or the slider position. Turning a QTRY check
// into a plain one would make it race with the engine.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startUpWithACardShowsTheFirstRecordingPaused() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QCOMPARE(window.Grid().RecordingCount(), 3);
        QCOMPARE(window.State(), UiState::kSourceOpen);
        QCOMPARE(window.SourceKind(), WindowSourceKind::kCard);
        QCOMPARE(window.Grid().Current(), 1);
        // Row 0 of the grid holds the column headings, so the first recording sits in row 1 and
        // the focus row equals the recording's number here.
        QCOMPARE(window.Grid().View().focusRow, 1);
        // Positions count from 0, so a maximum of 59 means 60 positions, 0 to 59. The range is
        // waited for separately because it may arrive after the window counts as open.
        QTRY_COMPARE_WITH_TIMEOUT(PositionSlider(window)->GetRangeMax(), 59, kLongWait);
        QCOMPARE(PositionSlider(window)->GetPos(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window.View().PresentedCount() > 0, kLongWait);  // the first picture
        QVERIFY(!window.Engine().IsPlaying());
        QCOMPARE(window.Control(ctl::kPlayPause)->toolTip(), QStringLiteral("Play (Space)"));
        // The id is passed as the failure message, since one line checks ten controls and the
        // report would otherwise not tell which one was disabled.
        for (const int id : {ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kFast, ctl::kSlow,
                             ctl::kDelete, ctl::kUnlock, ctl::kKml, ctl::kRepeat})
            QVERIFY2(Enabled(window, id), qPrintable(QString::number(id)));
        QVERIFY(fixture.prompts.shown.empty());
    }

    void startUpWithoutACardLeavesNoSourceAndSaysNothing() {
        WindowFixture fixture;
        CKVPLAYDlg& window = fixture.Window();
        window.SearchCardAtStartup();
        QTRY_VERIFY(window.Idle());
        QVERIFY(!window.SourceOpen());
        // A search that finds nothing leaves the state at kStartUp. It is not kNoSource, which the
        // window takes after a failed drop or when a card has gone away.
        QCOMPARE(window.State(), UiState::kStartUp);
        QVERIFY(Enabled(window, ctl::kOpen));
        QVERIFY(!Enabled(window, ctl::kPlayPause));
        QVERIFY(!Enabled(window, ctl::kPositionSlider));
        QVERIFY(fixture.prompts.shown.empty());
    }

    void playAdvancesThePositionSliderAndStopReturnsToTheFirstFrame() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        // The key goes to the window itself, not to the button, so this also covers the keyboard
        // shortcut. The window leaves its paused state before the engine has answered, which is
        // why the next two checks don't wait.
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(!window.Paused());
        QCOMPARE(window.Control(ctl::kPlayPause)->toolTip(), QStringLiteral("Pause (Space)"));
        QTRY_VERIFY_WITH_TIMEOUT(PositionSlider(window)->GetPos() >= 15, kLongWait);

        // Stop shows in two stages: the window's own paused flag and speed index change at once,
        // while the slider and the engine follow through events and have to be waited for.
        window.RunCommand(ctl::kStop);
        QVERIFY(window.Paused());
        QCOMPARE(window.SpeedIndex(), kNormalSpeedIndex);
        QTRY_COMPARE_WITH_TIMEOUT(PositionSlider(window)->GetPos(), 0, kLongWait);
        // Both conditions are needed: the slider at 0 doesn't by itself show that the engine has
        // finished the stop.
        QTRY_VERIFY_WITH_TIMEOUT(window.Idle() && !window.Engine().IsPlaying(), kLongWait);
        QCOMPARE(window.Control(ctl::kPlayPause)->toolTip(), QStringLiteral("Play (Space)"));
    }

    void fastAndSlowStopAtTheEndsAndOnlyWhilePlaying() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        // Nothing plays yet, so both commands must be ignored. The two would also cancel out if
        // they were obeyed in turn, so the check below shows only the net result.
        window.RunCommand(ctl::kFast);
        window.RunCommand(ctl::kSlow);
        QCOMPARE(window.SpeedIndex(), kNormalSpeedIndex);  // not playing: nothing

        window.RunCommand(ctl::kPlayPause);
        // More steps than the scale has room for, to show that the index stays at its upper end,
        // 8, instead of running past it or wrapping round.
        for (int step = 0; step < 6; ++step) window.RunCommand(ctl::kFast);
        QCOMPARE(window.SpeedIndex(), 8);
        QVERIFY(!Enabled(window, ctl::kSnapshot));
        // The window's index is already 8, but the engine takes the speed over later. Waiting here
        // also makes sure that the engine reached the fast end before the slow steps begin.
        QTRY_COMPARE_WITH_TIMEOUT(window.Engine().Speed(), SpeedIndex::kX5, kLongWait);
        // Eight steps lead from 8 down to 0, and the last two must change nothing. The menu's ids
        // are used here and the buttons' ids above, so both ways are shown to work on the same
        // index.
        for (int step = 0; step < 10; ++step) window.RunCommand(menu_id::kSlowMotion);
        QCOMPARE(window.SpeedIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window.Engine().Speed(), SpeedIndex::kX1_5, kLongWait);
        window.RunCommand(menu_id::kFastForward);
        QCOMPARE(window.SpeedIndex(), 1);

        // A pause returns to normal speed.
        window.RunCommand(ctl::kPlayPause);
        QCOMPARE(window.SpeedIndex(), kNormalSpeedIndex);
        // The snapshot button was disabled at index 8 and has to come back together with normal
        // speed, also when a pause and not a speed step brought it back.
        QVERIFY(Enabled(window, ctl::kSnapshot));
        QTRY_COMPARE_WITH_TIMEOUT(window.Engine().Speed(), SpeedIndex::kX1, kLongWait);
    }

    void snapshotOnlyAtNormalSpeed() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.View().PresentedCount() > 0, kLongWait);
        const std::string fast = fixture.dir.File("fast");
        // The refused snapshot gets a file name of its own. If the command did run at the fast
        // speed, it would leave fast.jpg behind, which the check after the real snapshot looks
        // for.
        fixture.prompts.snapshotFile = fast;
        window.RunCommand(ctl::kPlayPause);
        window.RunCommand(ctl::kFast);
        window.RunCommand(ctl::kSnapshot);  // disabled: nothing asked, nothing written

        // The pause brings the speed back to normal, which is what makes the next snapshot
        // possible; no slow step is needed.
        window.RunCommand(ctl::kPlayPause);
        QCOMPARE(window.SpeedIndex(), kNormalSpeedIndex);
        const std::string shot = fixture.dir.File("shot");
        fixture.prompts.snapshotFile = shot;
        window.RunCommand(ctl::kSnapshot);
        // The picture is written after the command returns, so the file is polled for. The
        // existence test has to come first because file_size throws for a missing file, and the
        // size limit keeps the test from reading a file that has been created but not yet filled.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::filesystem::exists(shot + ".jpg") && std::filesystem::file_size(shot + ".jpg") > 100, kLongWait);
        std::ifstream jpeg(shot + ".jpg", std::ios::binary);
        unsigned char marker[2] = {};
        jpeg.read(reinterpret_cast<char*>(marker), 2);
        // FF D8 are the two bytes every JPEG file starts with. The array is unsigned so that the
        // first compares as 255 and not as -1, and it starts as zeros so that a short read fails
        // the check.
        QCOMPARE(int{marker[0]}, 0xFF);
        QCOMPARE(int{marker[1]}, 0xD8);
        QVERIFY(!std::filesystem::exists(fast + ".jpg"));

        // An existing file is overwritten only after a yes.
        const auto written = std::filesystem::last_write_time(shot + ".jpg");
        // The snapshot name is still "shot", whose .jpg now exists, so the next command has to ask
        // first and gets a no.
        fixture.prompts.okAnswer = false;
        window.RunCommand(ctl::kSnapshot);
        // The recorded prompts cover the whole test, so exactly one 356 also shows that neither
        // the refused snapshot nor the first written one asked anything.
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{356});
        // Without this wait the time stamp could be compared before a wrongly started write had
        // touched the file.
        QTRY_VERIFY(window.Idle());
        QCOMPARE(std::filesystem::last_write_time(shot + ".jpg"), written);
    }

    void repeatOnAndOff() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        window.RunCommand(ctl::kRepeat);
        QVERIFY(window.RepeatOn());
        // The tooltip names what the next click will do, not the present state: with repeat on it
        // offers to switch it off.
        QCOMPARE(window.Control(ctl::kRepeat)->toolTip(), QStringLiteral("Off repeat"));
        QTRY_VERIFY_WITH_TIMEOUT(window.Engine().RepeatOn(), kLongWait);
        window.RunCommand(ctl::kRepeat);
        QVERIFY(!window.RepeatOn());
        QCOMPARE(window.Control(ctl::kRepeat)->toolTip(), QStringLiteral("On repeat"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.Engine().RepeatOn(), kLongWait);

        // Stop switches repeat off.
        window.RunCommand(ctl::kRepeat);
        // Stop follows at once, without waiting for the engine to take repeat on. The engine must
        // still end with repeat off, whatever it had reached when Stop came.
        window.RunCommand(ctl::kStop);
        QVERIFY(!window.RepeatOn());
        QTRY_VERIFY_WITH_TIMEOUT(!window.Engine().RepeatOn() && window.Idle(), kLongWait);
    }

    void aDropOfTwoFilesIsAList() {
        WindowFixture fixture;
        const std::string first = fixture.dir.File("a.avi");
        const std::string second = fixture.dir.File("b.avi");
        MakeAviFile(first, 0);
        MakeAviFile(second, 5);
        CKVPLAYDlg& window = fixture.Window();
        // Plain recordings open as a list, with the state kFilesOpen, where a card gives
        // kSourceOpen. Playing and seeking have to be possible in both.
        window.DropFiles({first, second});
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QCOMPARE(window.SourceKind(), WindowSourceKind::kList);
        QCOMPARE(window.Grid().RecordingCount(), 2);
        QCOMPARE(window.State(), UiState::kFilesOpen);
        QVERIFY(Enabled(window, ctl::kPlayPause));
        QVERIFY(Enabled(window, ctl::kPositionSlider));
        QVERIFY(fixture.prompts.shown.empty());
    }

    // A card image dropped on the window (or opened from the file manager,
    // which names it on the command line) opens as a card.
    void aDroppedCardImageOpensAsACard() {
        WindowFixture fixture;
        const std::string image = fixture.dir.File("drive.orbcard");
        MakeCard(image, CardSpec{2, 30, {}});
        CKVPLAYDlg& window = fixture.Window();
        // A single dropped file takes the card path here: the source kind is kCard and the count
        // is that of the two recordings inside the image, not of the one file dropped.
        window.DropFiles({image});
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QCOMPARE(window.SourceKind(), WindowSourceKind::kCard);
        QCOMPARE(window.Grid().RecordingCount(), 2);
        QVERIFY(fixture.prompts.shown.empty());
    }

    void aDropOfNonRecordingsSaysFileNotFound() {
        WindowFixture fixture;
        const std::string notes = fixture.dir.File("notes.txt");
        // The stream is a temporary, so it is closed, and the text is on file, at the end of this
        // statement, before the drop reads it.
        std::ofstream(notes) << "not a recording\n";
        const std::string other = fixture.dir.File("other.avi");
        // This file has the right extension and even begins with the letters RIFF, so neither the
        // name nor the first four bytes may be enough to accept it.
        std::ofstream(other) << "RIFF? no";
        CKVPLAYDlg& window = fixture.Window();
        window.DropFiles({notes, other});
        // Two unusable files give one message, not one for each: the list of prompts must be
        // exactly {355}.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(), std::vector<int>{355}, kLongWait);
        QCOMPARE(QString::fromStdString(fixture.prompts.shown[0].text), QStringLiteral("File not found"));
        QTRY_VERIFY(window.Idle());
        QVERIFY(!window.SourceOpen());
        QCOMPARE(window.State(), UiState::kNoSource);
        QVERIFY(!Enabled(window, ctl::kPlayPause));
    }

    void aCardImageRemovedWhilePlayingClosesTheSourceQuietly() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture, CardSpec{3, 300, {}});
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        window.RunCommand(ctl::kPlayPause);
        // The position has to move before the image is removed, or the test would cover a card
        // that goes away while paused instead of while playing.
        QTRY_VERIFY_WITH_TIMEOUT(PositionSlider(window)->GetPos() > 0, kLongWait);
        std::filesystem::remove(fixture.dir.File("card.img"));
        // The source closes first and the engine may still be winding down, so the idle state is
        // awaited separately before the grid, the slider and the state are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!window.SourceOpen(), kLongWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.Idle() && !window.Engine().IsPlaying(), kLongWait);
        QCOMPARE(window.State(), UiState::kNoSource);
        QCOMPARE(window.Grid().RecordingCount(), 0);
        QCOMPARE(PositionSlider(window)->GetPos(), 0);
        QVERIFY(!Enabled(window, ctl::kPositionSlider));
        QVERIFY(fixture.prompts.shown.empty());
    }

    void aCardWithAPasswordAsksForItAndRefusesAWrongOne() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture, CardSpec{3, 30, "4321"});
        QTRY_VERIFY(window.Idle());
        QVERIFY(!window.SourceOpen());  // the start-up search passes it over
        QVERIFY(fixture.prompts.shown.empty());

        bool passwordField = false;
        // Takes the place of the source dialog: it notes whether the password field was enabled
        // and returns the choice the dialog's model makes by itself. It stays set for both uses of
        // the open command below.
        fixture.prompts.selectSource = [&](const SelectDiskRequest& request) {
            passwordField = request.passwordEnabled;
            SelectDiskResult result;
            result.choice = request.model->Confirm({}, {}, {}).choice;
            return result;
        };
        fixture.prompts.passwords = {std::string("1234")};
        window.RunCommand(ctl::kOpen);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(), std::vector<int>{321}, kLongWait);
        QVERIFY(passwordField);
        // One ask for one open: after the wrong password the window gives message 321 and ends the
        // attempt instead of asking again.
        QCOMPARE(fixture.prompts.passwordAsks.size(), size_t{1});
        QTRY_VERIFY(window.Idle());
        QVERIFY(!window.SourceOpen());

        fixture.prompts.passwords = {std::string("4321")};
        window.RunCommand(ctl::kOpen);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QCOMPARE(window.Grid().RecordingCount(), 3);
        // The prompts of both attempts are in one list, so an unchanged {321} means that the right
        // password opened the card without a further message.
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{321});
    }

    void theVideoMenuFollowsTheState() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QMenu* shown = nullptr;
        // The timer has to be set before the signal is emitted, because the menu runs its own
        // event loop and the emit returns only after the menu has closed. The timer fires inside
        // that loop, looks at the open menu and closes it; without it the test would hang there.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown == nullptr) return;
            const QAction* pause = shown->findChild<QAction*>(QStringLiteral("menu_%1").arg(menu_id::kPlayPause));
            QVERIFY(pause != nullptr && pause->text() == QStringLiteral("Play"));
            shown->close();
        });
        // Once this returns, `shown` is only compared with null, since the menu it pointed to may
        // already be gone.
        emit window.View().ContextMenuAsked(window.View().mapToGlobal(QPoint(20, 20)));
        QVERIFY(shown != nullptr);
    }

    void aLanguageChangeRetextsTheWindow() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        QCOMPARE(window.Control(ctl::kOpen)->toolTip(), QStringLiteral("Open"));
        g_LanguageID = 1031;  // German
        // Setting the global alone doesn't alter texts already on the controls. This call renews
        // them, and it does so at once, so the checks below don't wait.
        window.ReapplyLanguage();
        QCOMPARE(window.Control(ctl::kOpen)->toolTip(), QStringLiteral("Öffnen"));
        QCOMPARE(window.Control(ctl::kStop)->toolTip(), QStringLiteral("Stopp"));
        QCOMPARE(QString::fromStdString(window.Grid().Cell(0, 1).text), QStringLiteral("Datum/Uhrzeit"));
        QCOMPARE(window.Grid().RecordingCount(), 3);
        // The language is a global shared by all tests in this program, so it is put back for
        // those that follow, which compare English tooltips.
        g_LanguageID = kLangEnglish;
    }

    void theGSensorWindowDocksUnderTheVideo() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const int height = window.height();
        window.RunCommand(ctl::kGSensor);
        auto* gsensor = window.findChild<CGSensor*>();
        QVERIFY(gsensor != nullptr);
        QVERIFY(gsensor->IsDocked());
        QTRY_VERIFY(gsensor->isVisible());
        QCOMPARE(window.height(), height + 54);  // the docked strip's height
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a view with rows 0
        // to 239 has its strip starting at row 240, with no gap and no overlap.
        QCOMPARE(gsensor->geometry().top(), window.View().geometry().bottom() + 1);
        // The offscreen screen is smaller than 1024 x 768: the window says so and opens anyway.
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{333});
        // The same command closes the window again. The object is gone when the command returns,
        // and the main window gives back the 54 pixels it had grown by.
        window.RunCommand(ctl::kGSensor);
        QVERIFY(window.findChild<CGSensor*>() == nullptr);
        QCOMPARE(window.height(), height);
        window.close();
        // Closing isn't finished when close() returns, so the test waits for the window to
        // disappear before it reads the stored setting.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLongWait);
        QCOMPARE(QString::fromStdString(fixture.Settings().Read(kGsensorEnableKey)), QStringLiteral("0"));
    }

    void withNothingStoredTheToolWindowsTakeTheSkinsDefaults() {
        // The skin opens the G-sensor window and the map when the settings
        // say nothing, and the defaults are written back.
        WindowFixture fixture;
        // The settings have to be changed before the first call of Window(), since the tool
        // windows are already decided on when that call returns.
        fixture.Settings().Write(kGsensorEnableKey, "");
        fixture.Settings().Write(kMapEnableKey, "");
        CKVPLAYDlg& window = fixture.Window();
        auto* gsensor = window.findChild<CGSensor*>();
        QVERIFY(gsensor != nullptr);
        QVERIFY(gsensor->IsDocked());
        QCOMPARE(QString::fromStdString(fixture.Settings().Read(kGsensorEnableKey)), QStringLiteral("1"));
        QCOMPARE(QString::fromStdString(fixture.Settings().Read(kMapEnableKey)), QStringLiteral("1"));
        // The map asks its site first; the site does not answer.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(), (std::vector<int>{333, 157}), kLongWait);
    }

    void aLargerViewKeepsTheWindowOnTheScreen() {
        WindowFixture fixture;
        CKVPLAYDlg& window = fixture.Window();
        const QSize screen = window.screen()->size();
        window.RunCommand(ctl::kViewMedium);
        QCOMPARE(window.size(), QSize(1144, 575));
        // Wider than the (800 x 800) screen: at its left edge, the bottom
        // above the screen's last 32 pixels.
        QCOMPARE(screen, QSize(800, 800));
        QTRY_COMPARE(window.x(), 1);
        // With the 800 pixel high screen the bottom row has to lie above 768. For a height of 575
        // that means a top edge of 193 at most, since 193 + 574 = 767.
        QVERIFY(window.geometry().bottom() < screen.height() - 32);
    }

    void theColourAdjustPanelOpensBesideTheWindowAndCloses() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        window.RunCommand(ctl::kColourAdjust);
        auto* panel = window.findChild<CColorAdjustDlg*>();
        QVERIFY(panel != nullptr);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->geometry().left(), window.frameGeometry().right() + 1);
        // The panel starts 160 pixels above the window's lower edge. With a frame whose last row
        // is 574, the edge is 575 and the panel's top is 415.
        QCOMPARE(panel->geometry().top(), window.frameGeometry().bottom() + 1 - 160);
        window.RunCommand(ctl::kColourAdjust);
        // Unlike the G-sensor window, the panel may still exist for a moment after the command, so
        // its disappearance is waited for.
        QTRY_VERIFY(window.findChild<CColorAdjustDlg*>() == nullptr);

        // Closing the window closes an open panel with it.
        window.RunCommand(ctl::kColourAdjust);
        QTRY_VERIFY(window.findChild<CColorAdjustDlg*>() != nullptr);
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLongWait);
        QVERIFY(window.findChild<CColorAdjustDlg*>() == nullptr);
    }

    void theMapCommandShowsTheGpsPanelAndChecksTheMapSite() {
        WindowFixture fixture;
        CKVPLAYDlg& window = fixture.Window();
        auto* panel = window.findChild<GpsPanel*>();
        QVERIFY(panel != nullptr);
        QVERIFY(!panel->Readout().Shown());
        window.RunCommand(ctl::kMap);
        // The panel is shown at once, before the map site has been tried, so a site that fails
        // costs the user the map window but not the GPS readout.
        QVERIFY(panel->Readout().Shown());
        QVERIFY(panel->Readout().InfoFlag());
        // The site does not answer: "Google map link failure", no map window.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(), std::vector<int>{157}, kLongWait);
        QVERIFY(window.findChild<CGoogleMapDlg*>() == nullptr);
    }

    void theWindowNeverStopsAnswering() {
        WindowFixture fixture;
        const std::string image = fixture.dir.File("card.img");
        // The card is made by hand instead of through StartOnCard, so that the measuring objects
        // below can be in place before the search for it begins. The recordings are long so that
        // the backup further down is still running when it is stopped.
        MakeCard(image, CardSpec{3, 4500, {}});
        fixture.AddCard(image);
        CKVPLAYDlg& window = fixture.Window();
        const WindowThreadMark mark;
        // Made after the window and before the first command: building the window isn't measured,
        // but everything from opening the card to closing is.
        const EventLoopWatchdog watchdog;

        window.SearchCardAtStartup();  // opening a card
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        window.RunCommand(ctl::kPlayPause);  // playing
        QTRY_VERIFY_WITH_TIMEOUT(PositionSlider(window)->GetPos() >= 10, kLongWait);
        QTest::keyClick(&window, Qt::Key_Right);  // seeking
        QTRY_VERIFY_WITH_TIMEOUT(PositionSlider(window)->GetPos() >= 85, kLongWait);
        // Three commands in a row without waiting: one up and two down leave the speed one step
        // below normal. The engine has to end at the last one, however far it got with the others.
        window.RunCommand(ctl::kFast);  // changing speed
        window.RunCommand(ctl::kSlow);
        window.RunCommand(ctl::kSlow);
        QTRY_COMPARE_WITH_TIMEOUT(window.Engine().Speed(), SpeedIndex::kX1_2, kLongWait);
        window.RunCommand(ctl::kStop);  // stopping
        QTRY_COMPARE_WITH_TIMEOUT(PositionSlider(window)->GetPos(), 0, kLongWait);

        // A backup of the first group, then Stop, which stops it.
        const std::string folder = fixture.dir.File("backup") + "/";
        std::filesystem::create_directories(folder);
        // The dialog's model is used directly, without the dialog, to build the same kind of job
        // that a user's choice would give.
        BackupDialogModel model(window.Grid().Table(), BackupMode::kBackup, window.Grid().CurrentGroup());
        model.SelectAll(true);
        window.StartCardJob(model.Confirm(folder, 0));
        QVERIFY(window.JobRunning());
        QCOMPARE(window.State(), UiState::kJobRunning);
        QVERIFY(Enabled(window, ctl::kStop));
        QVERIFY(!Enabled(window, ctl::kPlayPause));
        const auto* progress = static_cast<CTextProgressCtrl*>(window.Control(ctl::kProgress));
        QVERIFY(progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(progress->GetPos() > 0, kLongWait);  // the backup runs
        // The job has to be under way but not finished; otherwise the Stop below would have
        // nothing to stop and the test would pass for the wrong reason.
        QVERIFY(window.JobRunning() && progress->GetPos() < 100);
        window.RunCommand(ctl::kStop);  // stops the job, not the player
        // Stopping the job keeps the card open, so the window goes back to kSourceOpen and playing
        // is possible again.
        QTRY_COMPARE_WITH_TIMEOUT(window.State(), UiState::kSourceOpen, kLongWait);
        QVERIFY(!window.JobRunning());
        QVERIFY(Enabled(window, ctl::kPlayPause));

        window.close();  // closing
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLongWait);

        qInfo("longest time the window did not answer: %lld ms", watchdog.LongestGapMs());
        const BlockingWaitRecord waits = BlockingWaitsOnWindowThread();
        // Read after the window has closed, so that waits during closing count too. The first name
        // is taken only if there is one, and `waits` keeps the text alive while the message is
        // used.
        QVERIFY2(waits.count == 0, waits.names.empty() ? "" : waits.names.front().c_str());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The limit of 100 ms is left out of sanitizer builds, which run much slower. The count of
        // blocking waits above is checked in all builds.
        QVERIFY2(watchdog.LongestGapMs() <= 100, qPrintable(QString::number(watchdog.LongestGapMs())));
#endif
        QVERIFY(fixture.prompts.shown.empty());
    }
};

// Supplies main(), which creates the application object and runs the private slots in the order
// they are declared.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
