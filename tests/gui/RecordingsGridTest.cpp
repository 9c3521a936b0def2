// The recordings grid widget shows GridModel's cells in their colours,
// scrolls by its pixel rows and reports presses, clicks and double-clicks
// by row.
#include "gui/RecordingsGrid.h"

#include "frontend/ModelTestTables.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace model_test;

namespace {

// Narrow enough that the columns leave a strip at the right edge, which the last press of the
// click test relies on.
constexpr int kWidth = 292;
constexpr int kHeight = 263;  // the heading and 10 rows

// Grabs the whole widget again on each call and reads the image in device pixels, so x and y match
// widget coordinates at a pixel ratio of 1.
QColor PixelAt(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }

// The model stands before the widget because members are built in that order and the widget is
// constructed from the model.
struct ShownGrid {
    GridModel model;
    RecordingsGrid widget{model};

    explicit ShownGrid(const std::vector<Recording>& recordings) {
        widget.resize(kWidth, kHeight);
        widget.TakeSize();
        // The recordings and dates go into the model before Refresh, so the widget is first shown
        // with its rows in place.
        model.BuildRecordingList(ListOf(recordings));
        model.SetGridDate();
        widget.Refresh();
        widget.show();
    }
    // The middle of row `row` in column 0.
    QPoint RowPoint(int row) const { return {20, model.RowTop(row) + model.RowHeight(row) / 2}; }
};

}  // namespace

class RecordingsGridTest : public QObject {
    Q_OBJECT
private slots:
    void rowsShowTheirColours() {
        // The heading text compared at the end is the English one.
        const ScopedLanguage english(kLangEnglish);
        ShownGrid grid({{0}, {100, 2, 0x02}, {200, 2, 0, 1}});
        QVERIFY(QTest::qWaitForWindowExposed(&grid.widget));
        // COLORREF 0xCCFFFF (pale yellow) and 0xCCCCFF (pale red), read as
        // red in the lowest byte.
        QCOMPARE(PixelAt(grid.widget, 30, grid.RowPoint(2).y()), QColor(0xFF, 0xFF, 0xCC));
        // 0xCCCCFF splits into red 0xFF, green 0xCC and blue 0xCC.
        QCOMPARE(PixelAt(grid.widget, 30, grid.RowPoint(3).y()), QColor(0xFF, 0xCC, 0xCC));
        QCOMPARE(PixelAt(grid.widget, 30, grid.RowPoint(1).y() + 8), QColor(Qt::white));
        // The heading's gradient starts at 0x806060.
        const QColor top = PixelAt(grid.widget, 30, 0);
        // 0x806060 gives red 0x60 and blue 0x80; the margin of 8 leaves room for the gradient's
        // steps.
        QVERIFY2(qAbs(top.red() - 0x60) <= 8 && qAbs(top.blue() - 0x80) <= 8, qPrintable(top.name()));
        QCOMPARE(QString::fromStdString(grid.model.Cell(0, 1).text), QStringLiteral("Date/Time"));
    }

    void reportsPressesClicksAndDoubleClicksByRow() {
        ShownGrid grid(BackToBack(0, 3));
        QVERIFY(QTest::qWaitForWindowExposed(&grid.widget));
        QSignalSpy pressed(&grid.widget, &RecordingsGrid::RowPressed);
        QSignalSpy clicked(&grid.widget, &RecordingsGrid::RowClicked);
        QSignalSpy doubleClicked(&grid.widget, &RecordingsGrid::RowDoubleClicked);
        // The mouse events go to the viewport, while the spies listen to the grid widget itself.
        QTest::mouseClick(grid.widget.viewport(), Qt::LeftButton, {}, grid.RowPoint(2));
        QCOMPARE(pressed.count(), 1);
        // takeFirst also empties the spy, so the next press is again entry 0.
        QCOMPARE(pressed.takeFirst().at(0).toInt(), 2);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), 2);

        QTest::mouseClick(grid.widget.viewport(), Qt::LeftButton, {}, grid.RowPoint(0));
        QCOMPARE(pressed.takeFirst().at(0).toInt(), 0);  // the heading: the model ignores its clicks
        clicked.clear();

        QTest::mouseDClick(grid.widget.viewport(), Qt::LeftButton, {}, grid.RowPoint(3));
        QCOMPARE(doubleClicked.count(), 1);
        QCOMPARE(doubleClicked.takeFirst().at(0).toInt(), 3);
        // A simulated double-click contains ordinary presses and releases too, so clicks may be
        // reported as well; their number is left open, their row is not.
        for (const QList<QVariant>& click : clicked) QCOMPARE(click.at(0).toInt(), 3);

        // Beside the columns, nothing.
        pressed.clear();
        QTest::mouseClick(grid.widget.viewport(), Qt::LeftButton, {}, QPoint(kWidth - 5, grid.RowPoint(1).y()));
        QCOMPARE(pressed.count(), 0);
    }

    void scrollsByTheModel() {
        ShownGrid grid(BackToBack(0, 20));
        QScrollBar* bar = grid.widget.verticalScrollBar();
        QCOMPARE(bar->maximum(), grid.model.MaxScroll());
        // Ten rows fit and there are 20 recordings, so bringing row 15 into view needs an offset
        // above zero.
        grid.model.UpdateGridScroll(15, true);
        grid.widget.Refresh();
        QCOMPARE(bar->value(), grid.model.View().scrollY);
        QVERIFY(bar->value() > 0);
        bar->setValue(24);  // the user scrolls
        QCOMPARE(grid.model.View().scrollY, 24);
        // RowTop and RowAt must agree while scrolled: one pixel below the top of row 2 is still
        // row 2.
        QCOMPARE(grid.model.RowAt(grid.model.RowTop(2) + 1), 2);
    }
};

QTEST_MAIN(RecordingsGridTest)
#include "RecordingsGridTest.moc"
