// The skin's widgets as the user sees them: each widget is grabbed from the
// screen and its pixels compared with the picture frames it must show, at
// the pixel ratio the test runs at (CTest runs this program at 1x and at
// QT_SCALE_FACTOR=2). Replacing pictures are written into a temporary "UI"
// folder. A few grabs are saved as PNG under <build>/screenshots/skin/.
#include "frontend/GSensorGraph.h"
#include "frontend/SkinControls.h"
#include "frontend/SkinPictures.h"
#include "gui/core/EngineEvents.h"
#include "gui/Screenshots.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CTextProgressCtrl.h"
#include "gui/skin/CToolTipEx.h"
#include "gui/skin/CTransStatic.h"
#include "gui/skin/CVxSkinButton.h"
#include "gui/skin/CVxSkinDialog.h"
#include "gui/skin/SkinPictureSource.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// Opaque, because At() sets the alpha byte of what it reads and the two are compared directly.
constexpr QRgb kBoardColour = 0xFF204060;

// A window of one plain colour for the widgets under test.
class Board : public QWidget {
public:
    // The background fill comes from the palette's Window colour, so wherever a child widget
    // paints nothing, exactly kBoardColour is seen.
    explicit Board(QSize size = {320, 200}) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor::fromRgb(kBoardColour));
        setPalette(colours);
        setAutoFillBackground(true);
        resize(size);
    }
};

// What the sliders post to their parent.
class NoticeReceiver : public Board {
public:
    // controlId is -1 when the event carries no SliderSource.
    struct Notice {
        int message;
        qint64 position;
        int controlId;
    };
    std::vector<Notice> notices;

    bool event(QEvent* e) override {
        // Qt's built-in event types lie below QEvent::User and keep their normal handling.
        // Anything from there on is cast to EngineEvent unchecked, so no other kind of custom
        // event may be posted to this window.
        if (e->type() < QEvent::User) return Board::event(e);
        auto* engine = static_cast<EngineEvent*>(e);
        const SliderSource* source = engine->PayloadAs<SliderSource>();
        notices.push_back({static_cast<int>(engine->Message()), engine->Value(), source ? source->controlId : -1});
        return true;
    }
};

// A null area means the whole widget. Passing the board with a child's geometry gives the child as
// composed over the board. RGB32 drops the alpha channel, so comparisons depend on the visible
// colours alone.
QImage Grab(QWidget& widget, const QRect& area = QRect()) {
    return widget.grab(area.isNull() ? widget.rect() : area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixel at a point given in the widget's own (1x) coordinates.
QRgb At(const QImage& image, int x, int y) {
    // At ratio 2 the point (25, 10) is read at image pixel (50, 20). The alpha byte is set so that
    // results compare equal to 0xFF... constants.
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(static_cast<int>(x * dpr), static_cast<int>(y * dpr)) | 0xFF000000u;
}

// `frame` drawn over the board's colour: what a widget showing it looks like.
QImage OverBoard(const QPixmap& frame) {
    QImage image(frame.size(), QImage::Format_RGB32);
    // Without the frame's own ratio the painter would scale a 2x frame, and the result could not
    // match a grab pixel for pixel.
    image.setDevicePixelRatio(frame.devicePixelRatio());
    image.fill(kBoardColour);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, frame);
    return image;
}

bool SamePixels(const QImage& a, const QImage& b) {
    // Sizes are compared in device pixels. Both images are brought to one format first because
    // QImage treats different formats as unequal.
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// A picture of `frameColours.size()` solid frames side by side; `mask`
// (when given) is added as the last frame: black in its left half, white
// in its right half.
QImage SolidStrip(QSize frame, const std::vector<QRgb>& frameColours, bool withMask = false) {
    // Four colours of 40 x 30 with a mask make a strip of 200 x 30.
    const int frames = static_cast<int>(frameColours.size()) + (withMask ? 1 : 0);
    QImage strip(frame.width() * frames, frame.height(), QImage::Format_RGB32);
    QPainter painter(&strip);
    for (int k = 0; k < static_cast<int>(frameColours.size()); ++k)
        painter.fillRect(k * frame.width(), 0, frame.width(), frame.height(), QColor::fromRgb(frameColours[k]));
    if (withMask) {
        // In that strip the mask starts at x 160: black from 160 to 179, white from 180 to 199.
        const int maskLeft = (frames - 1) * frame.width();
        painter.fillRect(maskLeft, 0, frame.width() / 2, frame.height(), Qt::black);
        // The right part takes what the halving left over, so an odd width is covered to its last
        // pixel.
        painter.fillRect(maskLeft + frame.width() / 2, 0, frame.width() - frame.width() / 2, frame.height(), Qt::white);
    }
    return strip;
}

// The mouse over `widget` and then away from it on its window, so that
// the widget has seen it leave whatever the mouse did before.
void MouseAway(QWidget& widget) {
    // Entering first guarantees a real leave afterwards. The second target is the window's bottom
    // right pixel, which the widget must not cover.
    QTest::mouseMove(&widget, {1, 1});
    QTest::mouseMove(widget.window(), {widget.window()->width() - 1, widget.window()->height() - 1});
}

// QVERIFY returns from this helper alone: after a failure here the calling test goes on unless it
// checks for it.
void ShowAndWait(QWidget& widget) {
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

}  // namespace

class SkinWidgetsTest : public QObject {
    Q_OBJECT

    QTemporaryDir temporary_;
    // One path inside temporary_, emptied and made again before each test.
    QString uiFolder_;

    // Writes a replacing picture into the temporary UI folder.
    void Replace(const QString& fileName, const QImage& image) {
        // The suffix of fileName chooses the format that QImage writes. Tests call this before the
        // widget under test takes its picture, so that the widget starts with the replacement.
        QVERIFY(image.save(uiFolder_ + QLatin1Char('/') + fileName));
        SkinPictureSource::Shared().SetReplacementFolders({uiFolder_});
    }

private slots:
    // Qt Test runs this before each test function. The picture source is shared by the whole
    // program, so both the folder and the source must start without pictures left from the test
    // before.
    void init() {
        QVERIFY(temporary_.isValid());
        uiFolder_ = temporary_.path() + QStringLiteral("/UI");
        QDir(uiFolder_).removeRecursively();
        QVERIFY(QDir().mkpath(uiFolder_));
        SkinPictureSource::Shared().SetReplacementFolders({uiFolder_});
    }

    // Runs after a failed test as well, so the shared source does not keep pointing at the
    // temporary folder.
    void cleanup() { SkinPictureSource::Shared().SetReplacementFolders({}); }

    void everyPictureIsDrawnAtTheScreensScale() {
        // The ratio of a fresh window, which is the one the widgets will ask for. It may repeat 1
        // or 2 in the list below, which only costs time.
        const qreal dpr = Board().devicePixelRatioF();
        for (const SkinPicture& picture : AllSkinPictures()) {
            for (qreal scale : {1.0, 2.0, dpr}) {
                const SkinFrames frames = SkinPictureSource::Shared().Frames(picture.kind, picture.id, scale);
                QVERIFY2(!frames.IsNull(), picture.name);
                // frameSize is in 1x units whatever the scale: a 40 x 30 frame keeps that size at
                // scale 2, while its pixmap is 80 x 60 with a ratio of 2.
                QCOMPARE(frames.frameSize, QSize(picture.frame.width, picture.frame.height));
                QCOMPARE(static_cast<int>(frames.frames.size()), picture.frames);
                bool anyDrawn = false;
                for (const QPixmap& frame : frames.frames) {
                    QCOMPARE(frame.devicePixelRatio(), scale);
                    QCOMPARE(frame.size(), frames.frameSize * scale);
                    // The alpha channel is kept here, since a pixel counts as drawn when it is not
                    // fully transparent.
                    const QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);
                    bool drawn = false;
                    // Both loops stop at the first drawn pixel.
                    for (int y = 0; y < image.height() && !drawn; ++y)
                        for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) != 0;
                    // Every frame of a button shows something (the list icons end in empty frames).
                    if (picture.frames == 4) QVERIFY2(drawn, picture.name);
                    // Pictures with another number of frames may have empty ones, but not all of
                    // them may be empty.
                    anyDrawn = anyDrawn || drawn;
                }
                QVERIFY2(anyDrawn, picture.name);
            }
        }
        // Each frame of a button differs from the others.
        const SkinFrames open = SkinPictureSource::Shared().Bitmap(ButtonPictureId(ctl::kOpen, true, false), dpr);
        // Compares the six pairs of the four frames, so two states that look alike are caught
        // whichever they are.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) QVERIFY(open.Frame(a).toImage() != open.Frame(b).toImage());
        // At 2x the picture is drawn anew, not blown up from 1x.
        const QImage sharp = SkinPictureSource::Shared().Bitmap(162, 2).Frame(0).toImage();
        const QImage small = SkinPictureSource::Shared().Bitmap(162, 1).Frame(0).toImage();
        // Fast scaling only repeats pixels, so a 2x picture made by enlarging the 1x one in that
        // way would equal this image. Both sides get the same format, so that a difference lies in
        // the pixels.
        QVERIFY(sharp.convertToFormat(QImage::Format_ARGB32) !=
                small.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(QImage::Format_ARGB32));
    }

    void buttonShowsTheFrameOfItsState() {
        // act brings a fresh button into the state; frame is the picture it must then show.
        struct Case {
            const char* name;
            CheckMode mode;
            std::function<void(CVxSkinButton&)> act;
            int frame;
        };
        // Inside the button in its own coordinates; the lambdas below hold it by reference.
        const QPoint inside(10, 10);
        const Case cases[] = {
            {"normal", CheckMode::kNone, [](CVxSkinButton&) {}, kFrameNormal},
            {"mouse over", CheckMode::kNone, [&](CVxSkinButton& b) { QTest::mouseMove(&b, inside); }, kFrameMouseOver},
            {"pressed", CheckMode::kNone, [&](CVxSkinButton& b) { QTest::mousePress(&b, Qt::LeftButton, {}, inside); },
             kFramePressed},
            {"checked", CheckMode::kToggle,
             [&](CVxSkinButton& b) {
                 // The click leaves the mouse over the button. Moving it away makes sure that the
                 // pressed frame comes from the checked state and not from the mouse.
                 QTest::mouseClick(&b, Qt::LeftButton, {}, inside);
                 MouseAway(b);
             },
             kFramePressed},
            {"disabled", CheckMode::kNone, [](CVxSkinButton& b) { b.setEnabled(false); }, kFrameDisabled},
            {"disabled and checked", CheckMode::kToggle,
             [](CVxSkinButton& b) {
                 // Checked alone would show the pressed frame; being disabled has to win over it.
                 b.setChecked(true);
                 b.setEnabled(false);
             },
             kFrameDisabled},
        };
        for (const Case& c : cases) {
            // A new board and button for each case, so that no checked or disabled state carries
            // over.
            Board board;
            CVxSkinButton button(ctl::kStop, c.mode, &board);
            button.SetImage(149);
            button.move(20, 30);
            ShowAndWait(board);
            // The mouse may still lie where the previous case left it, which could be over the new
            // button.
            MouseAway(button);
            c.act(button);
            // Mouse moves can reach the widget later through the event loop, so the frame is
            // polled instead of read once.
            QTRY_COMPARE(button.Frame(), c.frame);
            // Grabbed through the board, so the transparent parts of the button show the board's
            // colour, as in the expected image.
            const QImage shown = Grab(board, button.geometry());
            const QImage expected =
                OverBoard(SkinPictureSource::Shared().Bitmap(149, board.devicePixelRatioF()).Frame(c.frame));
            QVERIFY2(SamePixels(shown, expected), c.name);
            // Stops on a failure noted inside ShowAndWait, which could not end this function by
            // itself.
            if (QTest::currentTestFailed()) return;
            // In the "pressed" case the button is still held. Releasing far outside ends the press
            // without a click before the next case.
            QTest::mouseRelease(&button, Qt::LeftButton, {}, {300, 190});
        }
    }

    void buttonsClickToggleAndCheckOneRadio() {
        // The board is declared before the two stack buttons, so they are destroyed first and the
        // board does not delete them. The three radios are on the heap and belong to the board.
        Board board;
        CVxSkinButton plain(ctl::kOpen, &board);
        CVxSkinButton toggle(ctl::kRotation, CheckMode::kToggle, &board);
        std::vector<CVxSkinButton*> radios;
        for (int id : {ctl::kViewLarge, ctl::kViewMedium, ctl::kViewSmall})
            radios.push_back(new CVxSkinButton(id, CheckMode::kRadio, &board));
        int x = 0;
        for (CVxSkinButton* button : board.findChildren<CVxSkinButton*>()) {
            // The picture has to come first, because it sets the button's width, which the next
            // position uses: Open at 0 is 40 wide, so the rotation button lands at 44.
            button->SetImage(ButtonPictureId(button->ControlId(), true, false));
            button->move(x, 0);
            x += button->width() + 4;
        }
        ShowAndWait(board);
        // The lookup goes by object name, "ctl_" and a number, and must return the Open button
        // itself, hence the comparison of pointers.
        QCOMPARE(board.findChild<CVxSkinButton*>(QStringLiteral("ctl_32786")), &plain);
        QCOMPARE(plain.size(), QSize(40, 30));
        QCOMPARE(toggle.size(), QSize(24, 30));

        QSignalSpy plainClicks(&plain, &QAbstractButton::clicked);
        QTest::mouseClick(&plain, Qt::LeftButton, {}, {5, 5});
        QCOMPARE(plainClicks.count(), 1);
        // Released elsewhere: no click.
        QTest::mousePress(&plain, Qt::LeftButton, {}, {5, 5});
        QTest::mouseMove(&plain, {100, 100});
        // (100, 100) lies outside the 40 x 30 button, so the press is given up and the count stays
        // at 1.
        QTest::mouseRelease(&plain, Qt::LeftButton, {}, {100, 100});
        QCOMPARE(plainClicks.count(), 1);
        // Space clicks too.
        plain.setFocus();
        QTest::keyClick(&plain, Qt::Key_Space);
        QCOMPARE(plainClicks.count(), 2);

        // toggled carries the new state, so two clicks give true and then false.
        QSignalSpy toggles(&toggle, &QAbstractButton::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, {5, 5});
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, {5, 5});
        QCOMPARE(toggles.count(), 2);
        QCOMPARE(toggles.at(0).at(0).toBool(), true);
        QCOMPARE(toggles.at(1).at(0).toBool(), false);

        QTest::mouseClick(radios[1], Qt::LeftButton, {}, {5, 5});
        QVERIFY(radios[1]->isChecked());
        // The radios share the board as parent, and no group is set up here: checking one must
        // uncheck the one before.
        QTest::mouseClick(radios[2], Qt::LeftButton, {}, {5, 5});
        QVERIFY(radios[2]->isChecked());
        QVERIFY(!radios[1]->isChecked());
        // The checked state is held by the Qt button and by its model; both have to follow when
        // another radio takes over.
        QCOMPARE(radios[1]->Model().Checked(), false);
        // A click made by code follows the same rule.
        radios[0]->click();
        QVERIFY(radios[0]->isChecked());
        QVERIFY(!radios[2]->isChecked());
        // A checked radio shows the pressed frame, like a checked toggle.
        QCOMPARE(radios[0]->Frame(), kFramePressed);

        // Disabled: no click, no toggle.
        toggle.setEnabled(false);
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, {5, 5});
        // Still the two toggles from before it was disabled.
        QCOMPARE(toggles.count(), 2);
    }

    void replacingFilesReplacePicturesAndResizeButtons() {
        // Four frames of 50 x 20 for Open (40 x 30 built in): PNG; Stop as BMP.
        const std::vector<QRgb> colours = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
        // The strip is 200 x 20; divided by four it gives frames of 50 x 20.
        Replace(QStringLiteral("Open.png"), SolidStrip({50, 20}, colours));
        // A lower-case name with an upper-case suffix has to be found too. Its strip of 120 x 30
        // gives frames of 30 x 30.
        Replace(QStringLiteral("stop.BMP"), SolidStrip({30, 30}, colours));
        // A file that is no picture leaves the built-in one.
        QFile broken(uiFolder_ + QStringLiteral("/Save.png"));
        // Written directly, because Replace() saves a real picture.
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();

        // 162 and 149 report the replacements' frame sizes, while 154 keeps its built-in 40 x 30
        // although a file for it exists.
        QCOMPARE(SkinPictureSource::Shared().FrameSize(162), (LayoutSize{50, 20}));
        QCOMPARE(SkinPictureSource::Shared().FrameSize(149), (LayoutSize{30, 30}));
        QCOMPARE(SkinPictureSource::Shared().FrameSize(154), (LayoutSize{40, 30}));

        Board board;
        CVxSkinButton open(ctl::kOpen, &board);
        open.SetImage(162);
        CVxSkinButton stop(ctl::kStop, &board);
        stop.SetImage(149);
        stop.move(100, 0);
        ShowAndWait(board);
        // The buttons take over the size of the replacing frames without a resize call.
        QCOMPARE(open.size(), QSize(50, 20));
        QCOMPARE(stop.size(), QSize(30, 30));
        // (25, 10) is the middle of the frame. The frame constants index the strip from the left,
        // so they index the colours as well.
        QCOMPARE(At(Grab(board, open.geometry()), 25, 10), colours[kFrameNormal]);
        QTest::mouseMove(&open, {25, 10});
        QTRY_COMPARE(At(Grab(board, open.geometry()), 25, 10), colours[kFrameMouseOver]);
        // A four-frame strip is copied whole: every pixel is the frame's.
        const QImage copied = Grab(board, stop.geometry());
        // The four corners of the 30 x 30 frame: a key colour or a lost edge row would show up
        // there first.
        for (QPoint p : {QPoint(0, 0), QPoint(29, 0), QPoint(0, 29), QPoint(29, 29)})
            QCOMPARE(At(copied, p.x(), p.y()), colours[kFrameNormal]);
        // origin tells which file a picture came from, with the name spelt as on disk.
        QVERIFY(SkinPictureSource::Shared().Bitmap(149, 1).origin.endsWith(QStringLiteral("stop.BMP")));
    }

    void fiveFrameStripsDrawThroughTheirMask() {
        const std::vector<QRgb> colours = {0xFFE00000, 0xFF00E000, 0xFF0000E0, 0xFF808000};
        // Five frames of 40 x 30, the mask last.
        Replace(QStringLiteral("Play.bmp"), SolidStrip({40, 30}, colours, true));
        const SkinFrames play = SkinPictureSource::Shared().Bitmap(153, 1);
        // stripFrames counts the mask as well, so the width of 200 is divided by 5 and not by 4;
        // the frame stays 40 wide.
        QCOMPARE(play.stripFrames, 5);
        QCOMPARE(play.frameSize, QSize(40, 30));

        Board board;
        CVxSkinButton button(ctl::kPlayPause, &board);
        button.SetImage(153);
        ShowAndWait(board);
        MouseAway(button);
        QCOMPARE(button.size(), QSize(40, 30));
        for (int frame : {kFrameNormal, kFrameMouseOver, kFrameDisabled}) {
            // Order matters here: the mouse comes over the button while it is still enabled, and
            // disabling comes last because that frame wins from then on.
            if (frame == kFrameMouseOver) QTest::mouseMove(&button, {5, 5});
            if (frame == kFrameDisabled) button.setEnabled(false);
            QTRY_COMPARE(button.Frame(), frame);
            const QImage shown = Grab(board, button.geometry());
            // Black half of the mask: the frame; white half: the board.
            QCOMPARE(At(shown, 5, 15), colours[static_cast<size_t>(frame)]);
            // The white half runs from x 20 to 39, so x 35 shows the board in each of the three
            // states.
            QCOMPARE(At(shown, 35, 15), kBoardColour);
        }
    }

    void sliderDragPostsDragThenDropAtBothEnds() {
        NoticeReceiver window;
        CBitmapSlider slider(ctl::kVolumeSlider, &window);
        slider.SetLook(SmallSliderLook());
        // The same look and size as in the key test, where the thumb's centre is shown to run from
        // pixel 4 to pixel 95.
        slider.setGeometry(10, 10, 100, 13);
        slider.SetRange(0, 10);
        slider.SetPos(5);
        // The signals are checked beside the posted events: the signals arrive at once, the events
        // only after the event loop has run.
        QSignalSpy dragged(&slider, &CBitmapSlider::Dragged);
        QSignalSpy dropped(&slider, &CBitmapSlider::Dropped);
        ShowAndWait(window);
        QCOMPARE(slider.Model().ThumbRect().Size(), (LayoutSize{9, 13}));

        // The centre of the thumb at position 5. The later samples are placed relative to it.
        const int thumb = slider.PixelOf(5);
        // The "active" channel runs up to the thumb, the channel beyond it.
        const qreal dpr = slider.devicePixelRatioF();
        const QImage channel = SkinPictureSource::Shared().Bitmap(190, dpr, kKeyFromTopLeft).Frame(0).toImage();
        const QImage activeChannel = SkinPictureSource::Shared().Bitmap(191, dpr, kKeyFromTopLeft).Frame(0).toImage();
        // The two channel pictures must differ at the sampled height, or the next two checks would
        // prove nothing.
        QVERIFY(At(channel, 20, 6) != At(activeChannel, 20, 6));
        // The thumb is 9 pixels wide, so 20 pixels to either side of its centre is channel and not
        // thumb.
        QCOMPARE(At(Grab(slider), thumb - 20, 6), At(activeChannel, thumb - 20, 6));
        QCOMPARE(At(Grab(slider), thumb + 20, 6), At(channel, thumb + 20, 6));
        // Pressed at the thumb's centre, so the position does not change and no Dragged is sent
        // for the press itself.
        QTest::mousePress(&slider, Qt::LeftButton, {}, {thumb, 6});
        QVERIFY(slider.IsDragging());
        // The thumb shows its "active" picture while dragged.
        const QImage activeThumb =
            SkinPictureSource::Shared().Bitmap(194, slider.devicePixelRatioF()).Frame(0).toImage();
        QTRY_COMPARE(At(Grab(slider), thumb, 2), At(activeThumb, 4, 2));
        QTest::mouseMove(&slider, {200, 6});  // past the right end
        QTest::mouseMove(&slider, {-50, 6});  // past the left end
        // The mouse is released outside the slider: the drag has to keep the mouse until the
        // button goes up, or the drop would be lost.
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, {-50, 6});
        QVERIFY(!slider.IsDragging());

        // One notice for each move. The slider is 100 wide, so x 200 is limited to the maximum 10
        // and x -50 to the minimum 0.
        QCOMPARE(dragged.count(), 2);
        QCOMPARE(dragged.at(0).at(0).toInt(), 10);
        QCOMPARE(dragged.at(1).at(0).toInt(), 0);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toInt(), 0);
        // The parent gets the same notices as posted events.
        QTRY_COMPARE(window.notices.size(), size_t{3});
        // The drop repeats the last dragged position, so a receiver may act on the drop alone.
        const int expected[3][2] = {{UM_SLIDER_DRAG, 10}, {UM_SLIDER_DRAG, 0}, {UM_SLIDER_DROP, 0}};
        for (size_t k = 0; k < 3; ++k) {
            QCOMPARE(window.notices[k].message, expected[k][0]);
            QCOMPARE(window.notices[k].position, qint64{expected[k][1]});
            // The control's number tells the parent which slider the notice is about.
            QCOMPARE(window.notices[k].controlId, ctl::kVolumeSlider);
        }

        // A press far from the thumb moves it to the mouse at once.
        QTest::mousePress(&slider, Qt::LeftButton, {}, {slider.PixelOf(8), 6});
        // Checked before the release: the press alone has moved the thumb from 0 to 8.
        QCOMPARE(slider.GetPos(), 8);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, {slider.PixelOf(8), 6});
        // A press and release without any move still ends in a drop.
        QCOMPARE(dropped.last().at(0).toInt(), 8);

        // Disabling ends a drag without a notice.
        QTest::mousePress(&slider, Qt::LeftButton, {}, {slider.PixelOf(8), 6});
        slider.Enable(false);
        QVERIFY(!slider.IsDragging());
        // Two drops in all: the first drag and the press at 8. The drag cut short by disabling
        // adds none.
        QCOMPARE(dropped.count(), 2);
    }

    void sliderKeysDropOnlyAndReachBothEnds() {
        NoticeReceiver window;
        CBitmapSlider slider(1141, &window);
        slider.SetLook(SmallSliderLook());
        slider.setGeometry(10, 10, 100, 13);
        // A range starting below zero shows that positions are counted from the minimum and not
        // from 0.
        slider.SetRange(-80, 100);
        slider.SetPageSize(25);
        QSignalSpy dragged(&slider, &CBitmapSlider::Dragged);
        ShowAndWait(window);
        slider.setFocus();

        struct Step {
            Qt::Key key;
            int position;
        };
        // From Home at -80, Left stays at the limit, PageDown adds 25 to give -55, Right and Down
        // add 1 each to give -53, Up takes 1 and PageUp 25 to give -79. End goes to 100, where
        // Right can go no further.
        const Step steps[] = {{Qt::Key_Home, -80},   {Qt::Key_Left, -80}, {Qt::Key_PageDown, -55},
                              {Qt::Key_Right, -54},  {Qt::Key_Down, -53}, {Qt::Key_Up, -54},
                              {Qt::Key_PageUp, -79}, {Qt::Key_End, 100},  {Qt::Key_Right, 100}};
        for (const Step& step : steps) {
            QTest::keyClick(&slider, step.key);
            QCOMPARE(slider.GetPos(), step.position);
        }
        QCOMPARE(dragged.count(), 0);
        // One drop for each key, including the Left at the minimum and the Right at the maximum,
        // which move nothing.
        QTRY_COMPARE(window.notices.size(), std::size(steps));
        for (size_t k = 0; k < std::size(steps); ++k) {
            QCOMPARE(window.notices[k].message, int{UM_SLIDER_DROP});
            QCOMPARE(window.notices[k].position, qint64{steps[k].position});
        }
        // Both ends sit at the ends of the track.
        QCOMPARE(slider.PixelOf(-80), 4);
        QCOMPARE(slider.PixelOf(100), 100 - 9 + 4);
    }

    void sliderChannelKeyColourShowsTheParent() {
        // A BMP channel on a magenta ground: keyed by its top-left pixel.
        QImage channel(100, 13, QImage::Format_RGB32);
        channel.fill(0xFFFF00FF);
        // The unnamed painter is gone at the end of the statement, so the image is no longer being
        // painted on when it is saved. The grey bar covers rows 5 to 7.
        QPainter(&channel).fillRect(0, 5, 100, 3, QColor(0x60, 0x60, 0x60));
        Replace(QStringLiteral("SliderChannel.bmp"), channel);

        for (bool keyed : {true, false}) {
            Board board;
            CBitmapSlider slider(ctl::kVolumeSlider, &board);
            // The last argument switches the key colour on; the picture is the same in both
            // rounds.
            slider.SetBitmapChannel(190, 0, keyed);
            slider.SetBitmapThumb(192, 194);
            slider.setGeometry(0, 0, 100, 13);
            slider.SetPos(100);  // the thumb out of the way
            ShowAndWait(board);
            const QImage shown = Grab(board, slider.geometry());
            // Row 1 is magenta ground: with the key the board shows through, without it the
            // magenta is drawn as it is.
            QCOMPARE(At(shown, 20, 1), keyed ? kBoardColour : 0xFFFF00FFu);
            // Row 6 lies in the grey bar, which has to be drawn either way.
            QCOMPARE(At(shown, 20, 6), 0xFF606060u);
        }
        // Without a channel the slider draws nothing at all.
        Board board;
        CBitmapSlider bare(ctl::kVolumeSlider, &board);
        bare.SetBitmapThumb(192, 194);
        bare.setGeometry(0, 0, 100, 13);
        ShowAndWait(board);
        // Read where the thumb would be: it has its pictures but must stay away as well.
        QCOMPARE(At(Grab(board, bare.geometry()), bare.PixelOf(0), 6), kBoardColour);
    }

    void progressBarFillsAndPrintsThePercentage() {
        Board board;
        CTextProgressCtrl progress(ctl::kProgress, &board);
        progress.setGeometry(0, 0, 200, 20);
        progress.SetColours(Qt::darkBlue, Qt::white, Qt::black, Qt::white);
        progress.SetPos(50);
        ShowAndWait(board);
        QCOMPARE(progress.Text(), QStringLiteral("50%"));
        const QImage shown = Grab(board, progress.geometry());
        // Position 50 fills 100 of the 200 pixels, so x 5 lies in the filled part and x 195 beyond
        // it. Row 2 is close to the top edge, above the text.
        QCOMPARE(At(shown, 5, 2), QColor(Qt::darkBlue).rgb());
        QCOMPARE(At(shown, 195, 2), QColor(Qt::white).rgb());
        progress.SetText(QStringLiteral("Backup"));
        // A text of its own takes the place of the percentage, although the position is still 50.
        QCOMPARE(progress.Text(), QStringLiteral("Backup"));
    }

    void tipShowsTextOrValuesAndHidesItself() {
        Board owner;
        ShowAndWait(owner);
        // The second argument chooses the kind of tip: false for plain text, true for coloured
        // value lines.
        CToolTipEx text(&owner, false);
        text.SetText(QStringLiteral("(120,7)"));
        text.Show(owner.mapToGlobal(QPoint(50, 60)));
        QVERIFY(text.Shown());
        // The tip appears one pixel right of and below the given point: (50, 60) becomes (51, 61).
        QCOMPARE(text.pos(), owner.mapToGlobal(QPoint(51, 61)));
        // Nothing here hides the tip, it has to do so itself. The 10 seconds are the longest wait,
        // not the expected time.
        QTRY_VERIFY_WITH_TIMEOUT(!text.Shown(), 10000);

        CToolTipEx values(&owner, true);
        ValueTip tip;
        // The colours are COLORREF values with red in the lowest byte; the colours expected below
        // have red in the highest colour byte.
        tip.lines = {ValueTip::Line{"X :+0.500G", ColorRef{0xFF00FF}}, ValueTip::Line{"Y :-0.125G", ColorRef{0x00FF00}},
                     ValueTip::Line{"Z :+1.000G", ColorRef{0xFF8080}}};
        values.ShowValues(tip);
        values.Show(owner.mapToGlobal(QPoint(10, 10)));
        QVERIFY(values.width() >= 68);
        const QImage shown = Grab(values);
        // The corner pixel belongs to the grey border.
        QCOMPARE(At(shown, 0, 0), 0xFF808080u);
        // Each line in its colour (COLORREF 0xFF8080 is light blue).
        const int line = (values.height() - 4) / 3;
        const QRgb inks[3] = {0xFFFF00FF, 0xFF00FF00, 0xFF8080FF};
        for (int k = 0; k < 3; ++k) {
            bool found = false;
            // Cuts out line k. copy() counts device pixels, so the band's top and height are
            // multiplied by the ratio.
            const QImage band = shown.copy(0, static_cast<int>((2 + k * line) * shown.devicePixelRatio()),
                                           shown.width(), static_cast<int>(line * shown.devicePixelRatio()));
            // The edges of letters are blended with the ground, so one pixel in the exact colour
            // is enough.
            for (int y = 0; y < band.height() && !found; ++y)
                for (int x = 0; x < band.width() && !found; ++x) found = (band.pixel(x, y) | 0xFF000000u) == inks[k];
            QVERIFY2(found, qPrintable(QString::number(k)));
        }
        // Saved before the wait below, while the tip is still on the screen.
        SaveScreenshot(values, QStringLiteral("gsensor-tip"));
        QTRY_VERIFY_WITH_TIMEOUT(!values.Shown(), 10000);
    }

    void transparentStaticShowsTheParentThrough() {
        QImage picture(36, 24, QImage::Format_RGB32);
        picture.fill(0xFFFF0000);  // pure red: transparent
        // The blue block covers x 10 to 25 and y 6 to 17, with red left on each side of it.
        QPainter(&picture).fillRect(10, 6, 16, 12, QColor(0, 0, 255));
        Replace(QStringLiteral("GpsData.bmp"), picture);

        Board board;
        CTransStatic status(200, &board);
        // Setting the picture also sizes the widget: it has no resize call and is still checked to
        // be 36 x 24.
        status.SetPicture(200);
        status.move(30, 40);
        CTransStatic label(1150, &board);
        label.SetText(QStringLiteral("N 22.5"));
        label.SetTextColor(QColor(255, 138, 31));
        label.setGeometry(100, 40, 80, 20);
        ShowAndWait(board);
        QCOMPARE(status.size(), QSize(36, 24));
        const QImage shown = Grab(board, status.geometry());
        QCOMPARE(At(shown, 2, 2), kBoardColour);
        // (18, 12) lies inside the blue block, while (2, 2) above is red ground that has to be
        // left out.
        QCOMPARE(At(shown, 18, 12), 0xFF0000FFu);
        // The text is drawn on the board's own colour.
        const QImage text = Grab(board, label.geometry());
        // The top right corner of the 80 wide label, which the short text does not reach.
        QCOMPARE(At(text, 79, 0), kBoardColour);
        bool inked = false;
        // Looks for one pixel of the pure text colour, 255, 138, 31 or 0xFF8A1F, since smoothed
        // edges hold mixtures.
        for (int y = 0; y < text.height() && !inked; ++y)
            for (int x = 0; x < text.width() && !inked; ++x) inked = (text.pixel(x, y) | 0xFF000000u) == 0xFFFF8A1Fu;
        QVERIFY(inked);
    }

    void skinDialogDrawsNinePartsInsideARoundedOutline() {
        // A 20 x 20 background: four quarter colours, a middle cross of its own.
        const QRgb quarters[4] = {0xFF101080, 0xFF108010, 0xFF801010, 0xFF808010};
        const QRgb middle = 0xFFC0C0C0;
        QImage background(20, 20, QImage::Format_RGB32);
        {
            // The block ends the painter before the image is saved.
            QPainter painter(&background);
            for (int k = 0; k < 4; ++k)
                painter.fillRect((k % 2) * 10, (k / 2) * 10, 10, 10, QColor::fromRgb(quarters[k]));
            // The cross is painted over the quarters and is two pixels wide, at 9 and 10, so the
            // middle strips have a colour that no corner has.
            painter.fillRect(9, 0, 2, 20, QColor::fromRgb(middle));
            painter.fillRect(0, 9, 20, 2, QColor::fromRgb(middle));
        }
        Replace(QStringLiteral("bg.png"), background);

        // Frameless, so the grab and the mask cover the skinned area alone.
        CVxSkinDialog dialog(nullptr, Qt::FramelessWindowHint);
        dialog.SetBackground();
        dialog.SetRoundCorners(11, 11);
        dialog.resize(200, 100);
        ShowAndWait(dialog);
        const QImage shown = Grab(dialog);
        // Corners: the quarters; the right and bottom pieces end one pixel early.
        QCOMPARE(At(shown, 5, 5), quarters[0]);
        // x 193 is 7 pixels from the right edge, still within the corner piece, which is not
        // stretched.
        QCOMPARE(At(shown, 193, 5), quarters[1]);
        QCOMPARE(At(shown, 5, 93), quarters[2]);
        QCOMPARE(At(shown, 193, 93), quarters[3]);
        // Column 199 is the one the right pieces leave free, and row 99 below is its counterpart
        // at the bottom.
        QCOMPARE(At(shown, 199, 50), 0xFF000000u);
        QCOMPARE(At(shown, 100, 99), 0xFF000000u);
        // Edges stretched from the middle strips; the centre keeps the view colour.
        QCOMPARE(At(shown, 100, 2), middle);
        // The left edge is stretched downwards: halfway down it shows the cross's colour and not
        // that of a quarter.
        QCOMPARE(At(shown, 2, 50), middle);
        QCOMPARE(At(shown, 100, 50), 0xFF000000u);

        // The rounded outline, again after a resize.
        for (QSize size : {QSize(200, 100), QSize(300, 160)}) {
            // The first round keeps the size the dialog already has; the second makes it grow, and
            // the outline has to be computed anew for it.
            dialog.resize(size);
            const QRegion outline = dialog.mask();
            const int right = size.width() - 1;
            const int bottom = size.height() - 1;
            // The extreme corner pixels are cut off, while the middles of the edges and points 6
            // pixels in from a corner belong to the window.
            for (QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
                QVERIFY(!outline.contains(corner));
            for (QPoint inside : {QPoint(size.width() / 2, 0), QPoint(0, size.height() / 2), QPoint(6, 6),
                                  QPoint(right - 6, bottom - 6)})
                QVERIFY(outline.contains(inside));
        }
        dialog.SetBackground(0);
        // Removing the background also removes the outline; in Qt an empty mask means that the
        // window is not clipped.
        QVERIFY(dialog.mask().isEmpty());
    }

    void skinDialogMovesByItsBodyAndReportsDoubleClicks() {
        CVxSkinDialog dialog(nullptr, Qt::FramelessWindowHint);
        dialog.resize(200, 100);
        dialog.move(100, 100);
        ShowAndWait(dialog);
        QSignalSpy doubleClicks(&dialog, &CVxSkinDialog::BodyDoubleClicked);
        // Read back after showing, since the window system may have placed the window elsewhere
        // than asked.
        const QPoint start = dialog.pos();
        QTest::mousePress(&dialog, Qt::LeftButton, {}, {50, 50});
        QTest::mouseMove(&dialog, {80, 70});
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, {80, 70});
        // The mouse went from (50, 50) to (80, 70), so the window follows by (30, 20).
        QTRY_COMPARE(dialog.pos(), start + QPoint(30, 20));
        QTest::mouseDClick(&dialog, Qt::LeftButton, {}, {50, 50});
        QCOMPARE(doubleClicks.count(), 1);

        // The same gesture with dragging switched off must leave the window where it is.
        dialog.SetDragByBody(false);
        const QPoint still = dialog.pos();
        QTest::mousePress(&dialog, Qt::LeftButton, {}, {50, 50});
        QTest::mouseMove(&dialog, {90, 90});
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, {90, 90});
        QCOMPARE(dialog.pos(), still);
    }

    // A piece of skinned window with every widget, for the eye: the title
    // band, a slider and progress bar where the view would be, the bottom
    // rows, at the main window's places for view size 2 (936 wide).
    void screenshotOfTheWidgets() {
        CVxSkinDialog window(nullptr, Qt::FramelessWindowHint);
        window.SetBackground();
        window.SetRoundCorners(11, 11);
        constexpr int kWidth = 936;
        constexpr int kRow = 96;
        window.resize(kWidth, 130);

        // The window owns each button as its parent. The button is returned so that the caller can
        // set its checked or enabled state.
        auto place = [&](int id, CheckMode mode, int x, int y) {
            auto* button = new CVxSkinButton(id, mode, &window);
            button->SetImage(ButtonPictureId(id, true, false));
            button->move(x, y);
            return button;
        };
        place(ctl::kExit, CheckMode::kNone, kWidth - 50, 1);
        place(ctl::kMinimise, CheckMode::kNone, kWidth - 75, 1);
        int k = 0;
        // k counts the places, so the buttons go leftwards from x 608 in steps of 25, to 583 and
        // 558. The small view is the checked one.
        for (int id : {ctl::kViewSmall, ctl::kViewMedium, ctl::kViewLarge})
            place(id, CheckMode::kRadio, 641 - 33 - 25 * k++, 20)->setChecked(id == ctl::kViewSmall);
        k = 0;
        // Starts at x 16 with steps of 45. Delete alone is disabled, so that its disabled frame is
        // in the picture.
        for (int id : {ctl::kOpen, ctl::kSnapshot, ctl::kSave, ctl::kDelete, ctl::kToolBox})
            place(id, CheckMode::kNone, 16 + 45 * k++, kRow)->setEnabled(id != ctl::kDelete);
        k = 0;
        for (int id : {ctl::kSlow, ctl::kStop, ctl::kPlayPause, ctl::kFast}) {
            CVxSkinButton* button = place(id, CheckMode::kNone, 298 + 45 * k++, kRow);
            if (id == ctl::kPlayPause) {
                // The enter event is sent directly, so the button shows its mouse-over frame
                // without the real mouse being moved.
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
                QCoreApplication::sendEvent(button, &enter);
            }
        }
        k = 0;
        // Eight buttons of 24 plus a margin of 16 take 208 pixels, so the row starts at 936 - 208
        // = 728 and the last button starts at 896.
        for (int id : {ctl::kRepeat, ctl::kRotation, ctl::kKml, ctl::kMap, ctl::kGSensor, ctl::kRepairVideo,
                       ctl::kUnlock, ctl::kColourAdjust})
            place(id, id == ctl::kRotation ? CheckMode::kToggle : CheckMode::kNone, kWidth - (8 * 24 + 16) + 24 * k++,
                  kRow)
                ->setChecked(id == ctl::kRotation);

        auto* position = new CBitmapSlider(ctl::kPositionSlider, &window);
        position->SetLook(PositionSliderLook(640));
        position->setGeometry(1, 36, 640, 11);
        position->SetRange(0, 899);
        // About a third of the way along, so both channel pictures can be seen.
        position->SetPos(300);
        auto* progress = new CTextProgressCtrl(ctl::kProgress, &window);
        progress->setGeometry(1, 52, 640, 20);
        progress->SetPos(42);
        auto* volume = new CBitmapSlider(ctl::kVolumeSlider, &window);
        volume->SetLook(SmallSliderLook());
        volume->setGeometry(560, 78, 100, 13);
        volume->SetRange(0, 10);
        volume->SetPos(7);
        auto* speaker = new CTransStatic(0, &window);
        // Icons and bitmaps are numbered apart: as a bitmap, 191 is the slider's active channel.
        speaker->SetPicture(191, PictureKind::kIcon);
        speaker->move(540, 77);
        auto* logo = new CTransStatic(0, &window);
        logo->SetPicture(199);
        logo->move(6, 3);
        auto* caption = new CTransStatic(1150, &window);
        caption->SetText(QStringLiteral("km/h 87"));
        caption->SetTextColor(QColor(255, 138, 31));
        caption->setGeometry(700, 76, 100, 16);
        ShowAndWait(window);
        // No pixels are compared here: the test fails when the window is not shown or the picture
        // cannot be saved.
        SaveScreenshot(window, QStringLiteral("widgets"));
    }
};

// Makes the program's main with a QApplication, which widgets need, and runs the private slots
// above as tests.
QTEST_MAIN(SkinWidgetsTest)
#include "SkinWidgetsTest.moc"
