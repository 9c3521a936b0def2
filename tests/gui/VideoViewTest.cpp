// The video view as the engine's video output uses it, and the engine's
// messages as they reach the window's thread.
#include "gui/core/EngineEvents.h"
#include "gui/core/VideoView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// A BGRA picture whose every pixel tells its place: blue = x, green = y.
struct TestPicture {
    int width;
    int height;
    // Bytes from one row to the next, 16 more than the pixels need: 64 pixels give 64 * 4 + 16 =
    // 272. Code that takes rows as tightly packed reads the wrong pixels from the second row on.
    int stride;
    std::vector<uint8_t> bytes;

    // Members are initialised in the order of their declaration, and bytes uses stride, so stride
    // has to stay declared before it.
    TestPicture(int w, int h) : width(w), height(h), stride(w * 4 + 16), bytes(static_cast<size_t>(stride) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4];
                // The place wraps at 256, so a pixel is unique only in pictures of up to 256 by
                // 256.
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 0x80;
                p[3] = 0xFF;
            }
    }
    // The view borrows the bytes and is valid while this picture lives and its vector is not
    // reallocated.
    SurfaceView View() const { return {bytes.data(), stride, width, height, SurfaceFormat::Bgra}; }
};

class Receiver : public QObject {
public:
    std::vector<std::tuple<int, qint64, int>> seen;  // type, value, payload value (-1: none)
    bool event(QEvent* e) override {
        // Qt's own events go to QObject. From User upwards the event is cast without a check, so
        // nothing but an EngineEvent may be posted to this receiver with such a type.
        if (e->type() < QEvent::User) return QObject::event(e);
        auto* engine = static_cast<EngineEvent*>(e);
        const int* payload = engine->PayloadAs<int>();
        seen.emplace_back(e->type(), engine->Value(), payload ? *payload : -1);
        return true;
    }
};

}  // namespace

class VideoViewTest : public QObject {
    Q_OBJECT
private slots:
    void presentKeepsACopyOfTheShownPart() {
        VideoView view;
        view.resize(320, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const ViewGeometry geometry = view.Geometry();

        TestPicture picture(64, 32);
        PresentedFrame frame;
        frame.picture = picture.View();
        // The source part is 48 - 16 = 32 wide and 20 - 4 = 16 high, the size of the destination,
        // so no scaling blurs the values. Pixel (0, 0) must be (16, 4) and pixel (31, 15) must be
        // (16 + 31, 4 + 15) = (47, 19).
        frame.source = {16, 4, 48, 20};
        frame.destination = {geometry.window.left, geometry.window.top, geometry.window.left + 32,
                             geometry.window.top + 16};
        frame.view = geometry;
        std::thread playback([&] { view.Present(frame); });
        playback.join();
        // Overwriting the source after Present makes a view that kept just the pointer show zeros
        // below.
        picture.bytes.assign(picture.bytes.size(), 0);  // the borrowed picture is gone

        const QImage shown = view.LastPicture();
        QCOMPARE(shown.size(), QSize(32, 16));
        QCOMPARE(qBlue(shown.pixel(0, 0)), 16);
        QCOMPARE(qGreen(shown.pixel(0, 0)), 4);
        QCOMPARE(qBlue(shown.pixel(31, 15)), 47);
        QCOMPARE(qGreen(shown.pixel(31, 15)), 19);
        QCOMPARE(view.PresentedCount(), quint64{1});

        view.Invalidate();
        QVERIFY(view.LastPicture().isNull());
    }

    void geometryFollowsTheViewOnTheScreenAndInFullScreen() {
        QWidget window;
        window.resize(400, 300);
        window.move(40, 30);
        VideoView view(&window);
        view.setGeometry(10, 20, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The expected place is asked from Qt, because a window manager may put the window
        // elsewhere than move() requested.
        const QPoint origin = view.mapToGlobal(QPoint(0, 0));
        QCOMPARE(view.Geometry().window, (PixelRect{origin.x(), origin.y(), origin.x() + 200, origin.y() + 100}));

        view.move(30, 40);
        const QPoint moved = view.mapToGlobal(QPoint(0, 0));
        QCOMPARE(view.Geometry().window.left, moved.x());
        QCOMPARE(view.Geometry().window.top, moved.y());

        const QRect screen = view.screen()->geometry();
        view.SetFullScreen(true);
        QVERIFY(view.IsFullScreen());
        // The window system may switch to full screen later, so the check is retried.
        // QRect::right() is the last pixel inside, while PixelRect ends one past it, hence the +
        // 1.
        QTRY_COMPARE(view.Geometry().window,
                     (PixelRect{screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1}));
        view.SetFullScreen(false);
        // Leaving full screen must give back both the parent and the place inside it, here the one
        // set by move(30, 40).
        QCOMPARE(view.parentWidget(), &window);
        QCOMPARE(view.geometry(), QRect(30, 40, 200, 100));
        QCOMPARE(view.Geometry().window.Width(), 200);
    }

    void messagesFromAnotherThreadArriveAsEventsWithTheirPayload() {
        Receiver receiver;
        QtMessageTarget target(&receiver);
        std::thread engine([&] {
            target.Post(UM_PLAY_POS, 42, nullptr);
            target.Post(UM_PLAY_LENGTH, 90, PayloadOf<int>::Make(7));
        });
        engine.join();
        // The events reach the receiver when this thread's event loop runs, not at join, so the
        // check keeps processing events until both are there. They must keep the order in which
        // they were posted.
        QTRY_COMPARE(receiver.seen.size(), size_t{2});
        QCOMPARE(receiver.seen[0], std::make_tuple(int{UM_PLAY_POS}, qint64{42}, -1));
        QCOMPARE(receiver.seen[1], std::make_tuple(int{UM_PLAY_LENGTH}, qint64{90}, 7));
    }
};

QTEST_MAIN(VideoViewTest)
#include "VideoViewTest.moc"
