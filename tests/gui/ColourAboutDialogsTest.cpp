// The colour adjust panel as the user drives it (sliders by mouse and keys,
// reset by button and Enter, the ways to close it) and what it hands the
// player's preview; the About dialog's texts. Grabs of both are saved as PNG
// under <build>/screenshots/skin/.
#include "app/Language.h"
#include "app/StringCatalogue.h"
#include "gui/Screenshots.h"
#include "gui/dialogs/AboutDlg.h"
#include "gui/dialogs/ColorAdjustDlg.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CVxSkinButton.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <vector>

namespace {

// What the panel handed the player.
struct PreviewLog {
    // Calls are appended in order, so back() is the latest preview and size() tells whether a step
    // previewed at all.
    std::vector<ColourAdjustValues> seen;
    // The callback keeps a pointer to this log, so the log must stay in place and outlive the
    // panel. The tests declare it before the panel for that reason.
    ColourPreview Preview() {
        return [this](const ColourAdjustValues& values) { seen.push_back(values); };
    }
};

// Controls are found by their object name, "ctl_" plus the id. An unknown id gives null, which the
// callers dereference unchecked.
CBitmapSlider* Slider(QWidget& panel, int id) {
    return panel.findChild<CBitmapSlider*>(QStringLiteral("ctl_%1").arg(id));
}

// A missing label gives an empty string, so a comparison with the expected text fails with a
// message instead of crashing.
QString LabelText(QWidget& panel, int id) {
    const QLabel* label = panel.findChild<QLabel*>(QStringLiteral("ctl_%1").arg(id));
    return label ? label->text() : QString();
}

QString Catalogue(StringId id) { return QString::fromStdString(LoadLangString(id)); }

}  // namespace

class ColourAboutDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function. The language change test leaves g_LanguageID on
    // another language, and the About test after it expects English texts.
    void init() { g_LanguageID = kLangEnglish; }

    void panelStartsFromTheStoredValuesAndPreviewsThem() {
        PreviewLog log;
        CColorAdjustDlg panel({10, -20, 30}, log.Preview());
        // The constructor alone makes this one preview: the panel has not been shown and no slider
        // has been touched.
        QCOMPARE(log.seen.size(), size_t{1});
        QCOMPARE(log.seen.back(), (ColourAdjustValues{10, -20, 30}));
        QCOMPARE(Slider(panel, 1140)->GetPos(), 10);
        QCOMPARE(Slider(panel, 1141)->GetPos(), -20);
        QCOMPARE(Slider(panel, 1142)->GetPos(), 30);
        // The page step of 25 is what takes brightness from -100 to -75 on Page Down in the next
        // test.
        QCOMPARE(Slider(panel, 1141)->Model().PageSize(), 25);
        QCOMPARE(panel.windowTitle(), QStringLiteral("Color Adjust"));
        QCOMPARE(LabelText(panel, 1146), QStringLiteral("Brightness"));
        QCOMPARE(LabelText(panel, 1147), QStringLiteral("Contrast"));
        QCOMPARE(LabelText(panel, 1148), QStringLiteral("Saturation"));
        QCOMPARE(LabelText(panel, 1149), QStringLiteral("Reset"));
    }

    void slidersPreviewLiveAndStopAtTheirEnds() {
        PreviewLog log;
        CColorAdjustDlg panel({}, log.Preview());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // Contrast stops at -80, brightness and saturation go down to -100.
        struct Case {
            int slider;
            Qt::Key key;
            // The values of the whole panel after the key, including what the earlier rows left on
            // the other two sliders.
            ColourAdjustValues after;
        };
        // The rows build on each other, so their order matters. Page Up on contrast at -80 must
        // not pass the stop, Page Down takes brightness from -100 to -75, and Right takes contrast
        // from -80 to -79.
        const Case cases[] = {
            {1141, Qt::Key_Home, {0, -80, 0}},      {1141, Qt::Key_PageUp, {0, -80, 0}},
            {1140, Qt::Key_Home, {-100, -80, 0}},   {1142, Qt::Key_Home, {-100, -80, -100}},
            {1142, Qt::Key_End, {-100, -80, 100}},  {1140, Qt::Key_PageDown, {-75, -80, 100}},
            {1141, Qt::Key_Right, {-75, -79, 100}},
        };
        for (const Case& c : cases) {
            CBitmapSlider* slider = Slider(panel, c.slider);
            slider->setFocus();
            QTest::keyClick(slider, c.key);
            // Only the latest preview is compared, not the number of calls, so a key that cannot
            // move the slider passes whether or not it previews again.
            QCOMPARE(log.seen.back(), c.after);
            QCOMPARE(panel.Values(), c.after);
        }

        // Dragging the saturation thumb to the far left previews while dragging.
        CBitmapSlider* saturation = Slider(panel, 1142);
        const size_t before = log.seen.size();
        // The End row left saturation at 100, so the press lands on the pixel of the current value
        // and the moves that follow drag from there.
        QTest::mousePress(saturation, Qt::LeftButton, {}, {saturation->PixelOf(100), 6});
        QTest::mouseMove(saturation, {saturation->PixelOf(0), 6});
        // Checked before the button is released: a panel that previewed only on release would fail
        // here.
        QVERIFY(log.seen.size() > before);
        // The track has fewer pixels than the range has values: the value
        // under the mouse is the nearest the pixel can tell.
        QVERIFY(std::abs(log.seen.back().saturation) <= 1);
        // An x of -20 lies left of the widget. The slider must still follow the mouse there and
        // stop at its lower end.
        QTest::mouseMove(saturation, {-20, 6});
        QCOMPARE(log.seen.back().saturation, -100);
        QTest::mouseRelease(saturation, Qt::LeftButton, {}, {-20, 6});
        // The drag changes saturation only; -75 and -79 are what the last key rows left.
        QCOMPARE(log.seen.back(), (ColourAdjustValues{-75, -79, -100}));
    }

    void resetByButtonOrEnterPreviewsZero() {
        PreviewLog log;
        CColorAdjustDlg panel({40, 50, -60}, log.Preview());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* reset = panel.findChild<CVxSkinButton*>(QStringLiteral("ctl_1"));
        QVERIFY(reset);
        QCOMPARE(reset->GetFrameSize(), QSize(24, 24));
        // The point is the middle of the 24 by 24 frame checked above.
        QTest::mouseClick(reset, Qt::LeftButton, {}, {12, 12});
        QCOMPARE(panel.Values(), ColourAdjustValues{});
        QCOMPARE(log.seen.back(), ColourAdjustValues{});

        // The button has already reset the panel, so brightness is moved to 100 first. Otherwise
        // the check after Enter would pass without Enter doing anything.
        QTest::keyClick(Slider(panel, 1140), Qt::Key_End);
        QCOMPARE(log.seen.back().brightness, 100);
        // The key goes to a slider and not to the reset button: Enter has to reset from there too.
        QTest::keyClick(Slider(panel, 1140), Qt::Key_Return);
        QCOMPARE(log.seen.back(), ColourAdjustValues{});
    }

    void escapeAndTheCloseBoxStoreAndCloseThePanel() {
        for (bool closeBox : {false, true}) {
            PreviewLog log;
            // The test never deletes this panel. The QPointer turns null when the object is
            // destroyed, which is how the wait at the end sees that the panel deleted itself.
            QPointer<CColorAdjustDlg> panel = new CColorAdjustDlg({5, 6, 7}, log.Preview());
            panel->show();
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            QSignalSpy stored(panel.data(), &CColorAdjustDlg::Stored);
            QTest::keyClick(Slider(*panel, 1140), Qt::Key_End);
            if (closeBox)
                panel->close();
            else
                QTest::keyClick(Slider(*panel, 1140), Qt::Key_Escape);
            // The spy was set before the slider moved, so the move and the close together may emit
            // Stored only once.
            QCOMPARE(stored.count(), 1);
            // End took brightness from 5 to 100; contrast and saturation are stored as they came
            // in.
            QCOMPARE(stored.at(0).at(0).value<ColourAdjustValues>(), (ColourAdjustValues{100, 6, 7}));
            // The panel goes; the owner's next command opens a new one.
            QTRY_VERIFY(panel.isNull());
        }
    }

    void theOwnersCloseStoresNothing() {
        PreviewLog log;
        auto* panel = new CColorAdjustDlg({5, 6, 7}, log.Preview());
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The spy holds its own list of signals, so its count can still be read once the panel is
        // deleted.
        QSignalSpy stored(panel, &CColorAdjustDlg::Stored);
        QTest::keyClick(Slider(*panel, 1142), Qt::Key_Home);
        // Deleting the panel directly, without close() or Escape, stands for the owner taking it
        // away.
        delete panel;
        QCOMPARE(stored.count(), 0);
        // The player keeps what it was handed last.
        QCOMPARE(log.seen.back(), (ColourAdjustValues{5, 6, -100}));
    }

    void aLanguageChangeRetextsTheOpenPanel() {
        PreviewLog log;
        CColorAdjustDlg panel({}, log.Preview());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The language is set before ReapplyTexts, and the expected texts below are looked up
        // after it, so both sides use the new one.
        g_LanguageID = 0x0419;
        panel.ReapplyTexts();
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.windowTitle(), Catalogue(159));
        QCOMPARE(LabelText(panel, 1147), Catalogue(181));
        QCOMPARE(LabelText(panel, 1149), Catalogue(160));
        // Without this check, a catalogue that still answered in English would satisfy the
        // comparisons above.
        QVERIFY(panel.windowTitle() != QStringLiteral("Color Adjust"));
        // The labels fit: nothing is cut by the panel's edge.
        for (int id : {1146, 1147, 1148, 1149}) {
            const QLabel* label = panel.findChild<QLabel*>(QStringLiteral("ctl_%1").arg(id));
            QTRY_VERIFY(label->width() >= label->sizeHint().width());
        }
        SaveScreenshot(panel, QStringLiteral("colour-adjust-ru"));
    }

    void panelScreenshot() {
        PreviewLog log;
        // Contrast stands at its lower stop of -80, so the picture shows a thumb at the end of its
        // track.
        CColorAdjustDlg panel({35, -80, 0}, log.Preview());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        SaveScreenshot(panel, QStringLiteral("colour-adjust"));
    }

    void aboutShowsTheProgramAndItsVersion() {
        CAboutDlg about(QStringLiteral("Player and card manager for the two-camera car recorder"));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("About ORBPlayer"));  // the menu's "&About ORBPlayer"
        // The version macro is joined with the literals on either side, so the build has to define
        // it as a quoted string.
        QCOMPARE(LabelText(about, 1121), QStringLiteral("ORB Player Version " ORB_PROJECT_VERSION " Release"));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("ctl_1135"))->isVisible());
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("ctl_1122"))->pixmap().isNull());
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("ctl_1"));
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        SaveScreenshot(about, QStringLiteral("about"));
        QSignalSpy accepted(&about, &QDialog::accepted);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);

        // Without a second line there is none.
        CAboutDlg plain(QString{});
        // isVisible() is false for any child of a hidden dialog, so the dialog must be shown
        // before the missing second line can be checked.
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(!plain.findChild<QLabel*>(QStringLiteral("ctl_1135"))->isVisible());
    }
};

QTEST_MAIN(ColourAboutDialogsTest)
#include "ColourAboutDialogsTest.moc"
