// The GPS panel as the main window hosts it: fed with the GPS samples of a
// simulator recording as the engine posts them (without and with a fix),
// the compass at the sector boundaries, the speed read-out and its units,
// and the panel hidden and blanked.
#include "GuiEngineRig.h"

#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"
#include "frontend/SkinControls.h"
#include "app/Language.h"

#include <QAbstractButton>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace gui_test;

namespace {

constexpr int kEngineWait = 30000;  // ms; the recording plays in real time
const LayoutSize kScreen{1600, 1000};
const QColor kHostBackground(0x15, 0x18, 0x1e);
const std::string kNineteenBlanks(19, ' ');

// The main window's top band.
class Host final : public QWidget {
public:
    Host() {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, kHostBackground);
        setPalette(colours);
        setAutoFillBackground(true);
        resize(936, 60);
    }
};

QImage Shot(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The read-outs' text pixels: orange (0x0080FF) or grey (0x404040) on black,
// edges included.
bool IsOrange(QRgb p) {
    return qRed(p) > 100 && qGreen(p) > qRed(p) / 4 && qGreen(p) < qRed(p) * 3 / 4 && qBlue(p) < 40;
}
bool IsGrey(QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) >= 0x18 && qRed(p) <= 0x40; }
bool IsBlack(QRgb p) { return (p & 0xFFFFFF) == 0; }
bool IsWhitish(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }

// What picture `id` looks like at `rect` on the host's background (0: the
// background alone); a null image, equal to no grab, when the picture is
// missing.
QImage Expected(const QRect& rect, int id) {
    const QPixmap picture = SkinPictureSource::Shared().Bitmap(id, 1).Frame(0);
    if (id != 0 && picture.isNull()) return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(kHostBackground);
    QPainter(&image).drawPixmap(0, 0, picture);
    return image;
}

int RightmostColumn(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match) {
    for (int x = area.right(); x >= area.left(); --x)
        if (CountPixels(image, QRect(x, area.top(), 1, area.height()), match) > 0) return x;
    return -1;
}

// The panel shown in the host, the GPS-info flag on.
struct ShownPanel {
    explicit ShownPanel(int mapPage = kWorldMapPage) : panel(skin, host, true, mapPage) {
        panel.ShowGpsPanel(true);
        host.show();
    }
    Host host;
    SkinRecord skin;
    GpsPanel panel;
};

QAbstractButton* Button(QWidget& host, int id) {
    return host.findChild<QAbstractButton*>(QStringLiteral("ctl_%1").arg(id));
}

GpsValEntry Fix(double latitude, double longitude, double speed, double heading) {
    return GpsValEntry{0, 1, latitude, longitude, speed, heading};
}

}  // namespace

class GpsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { g_LanguageID = kLangEnglish; }

    void followsARecordingWithoutAndWithAFix() {
        ScratchDir dir;
        const std::string path = dir.File("drive.avi");
        WriteDriveRecording(path, DriveSpec{.seconds = 6, .noFixSeconds = 3});
        ShownPanel shown;
        auto& [host, skin, panel] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        WindowStandIn window(&panel, nullptr, nullptr, SkinScreen{kScreen});
        EngineRig rig(window);
        QCOMPARE(rig.Load({path}), 1);
        QVERIFY(rig.PlayIndex(0));
        QVERIFY(rig.Play());
        const GpsPanelPlaces& places = panel.Places();
        const QRect readouts[] = {ToQRect(places.longitude), ToQRect(places.latitude), ToQRect(places.speed)};

        // The first seconds have no fix: dashes in grey, the no-data picture;
        // the compass still turns to the sample's course.
        QTRY_VERIFY_WITH_TIMEOUT(!window.gpsSamples.empty(), kEngineWait);
        const GpsValEntry noFix = window.gpsSamples.back();
        QCOMPARE(noFix.valid, uint8_t{0});
        const GpsReadout& model = panel.Readout();
        QCOMPARE(model.Longitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
        QCOMPARE(model.Latitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
        QCOMPARE(model.Speed(), (GpsReadout::Readout{"    -    ", kReadoutNoDataColour}));
        QCOMPARE(model.StatusPicture(), kGpsNoDataPicture);
        QCOMPARE(model.Compass(), CompassPicture(noFix.heading));
        QImage shot = Shot(host);
        QCOMPARE(shot.copy(panel.StatusRect()), Expected(panel.StatusRect(), kGpsNoDataPicture));
        QCOMPARE(shot.copy(panel.CompassRect()), Expected(panel.CompassRect(), CompassPicture(noFix.heading)));
        for (const QRect& readout : readouts) {
            QVERIFY(CountPixels(shot, readout, IsGrey) > 0);
            QCOMPARE(CountPixels(shot, readout, IsOrange), 0);
        }

        // With the fix: the sample's texts in orange, the data picture, its course.
        QTRY_VERIFY_WITH_TIMEOUT(window.gpsSamples.back().valid == 1, kEngineWait);
        const GpsValEntry fix = window.gpsSamples.back();
        QVERIFY(fix.latitude > 24 && fix.longitude > 121 && fix.speed > 0);
        QCOMPARE(model.Longitude(), (GpsReadout::Readout{LongitudeText(fix.longitude), kReadoutDataColour}));
        QCOMPARE(model.Latitude(), (GpsReadout::Readout{LatitudeText(fix.latitude), kReadoutDataColour}));
        QCOMPARE(model.Speed(), (GpsReadout::Readout{SpeedText(fix.speed, SpeedUnit::Kmh), kReadoutDataColour}));
        QCOMPARE(model.StatusPicture(), kGpsDataPicture);
        shot = Shot(host);
        QCOMPARE(shot.copy(panel.StatusRect()), Expected(panel.StatusRect(), kGpsDataPicture));
        QCOMPARE(shot.copy(panel.CompassRect()), Expected(panel.CompassRect(), CompassPicture(fix.heading)));
        for (const QRect& readout : readouts) QVERIFY(CountPixels(shot, readout, IsOrange) > 20);
    }

    void compassBySectorAtTheBoundaries() {
        struct Case {
            double course;
            int picture;
        };
        const Case cases[] = {{-0.5, 248},   {0, 249},   {10, 249},      {44.999, 249}, {45, 250},
                              {89.999, 250}, {90, 251},  {134.999, 251}, {135, 252},    {180, 253},
                              {225, 254},    {270, 255}, {314.999, 255}, {315, 248},    {359, 248}};
        ShownPanel shown;
        auto& [host, skin, panel] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(Shot(host).copy(panel.CompassRect()), Expected(panel.CompassRect(), kCompassBuiltPicture));
        for (const Case& c : cases) {
            panel.GpsSample(Fix(30, 110, 50, c.course));
            QCOMPARE(panel.Readout().Compass(), c.picture);
            QVERIFY2(Shot(host).copy(panel.CompassRect()) == Expected(panel.CompassRect(), c.picture),
                     qPrintable(QString::number(c.course)));
        }
        // A sample without a fix turns the compass too.
        panel.GpsSample(GpsValEntry{0, 0, 0, 0, 0, 100});
        QCOMPARE(Shot(host).copy(panel.CompassRect()), Expected(panel.CompassRect(), 251));
    }

    void speedReadoutAndTheUnitButtons() {
        ShownPanel shown(kChinaMapPage);
        auto& [host, skin, panel] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy pageChanged(&panel, &GpsPanel::mapPageChanged);
        QSignalSpy forMap(&panel, &GpsPanel::sampleForMap);
        QAbstractButton* mph = Button(host, ctl::kUnitMph);
        QAbstractButton* kmh = Button(host, ctl::kUnitKmh);
        QVERIFY(mph && kmh);
        QVERIFY(mph->isVisible() && !kmh->isVisible());
        QCOMPARE(mph->pos(), QPoint(516, 19));
        QVERIFY(CountPixels(Shot(host), ToQRect(panel.Places().caption), IsWhitish) > 20);  // "Speed : "

        // Inside the world map's box: the page switches, the map gets the sample.
        const GpsValEntry sample = Fix(24.5, 121.0, 100, 90);
        panel.GpsSample(sample);
        QCOMPARE(pageChanged.count(), 1);
        QCOMPARE(pageChanged.at(0).at(0).toInt(), kWorldMapPage);
        QCOMPARE(forMap.count(), 1);
        QCOMPARE(forMap.at(0).at(1).toBool(), true);

        const QRect speed = ToQRect(panel.Places().speed);
        QCOMPARE(panel.Readout().Speed().text, "100.0" + kNineteenBlanks);
        QImage shot = Shot(host);
        const int end100 = RightmostColumn(shot, speed, IsOrange);
        QVERIFY(end100 > speed.left());
        // The blanks are painted: the black cell runs on past the digits.
        QVERIFY(IsBlack(shot.pixel(end100 + 12, speed.top() + 2)));

        QTest::mouseClick(mph, Qt::LeftButton);
        QCOMPARE(panel.Readout().Unit(), SpeedUnit::Mph);
        QCOMPARE(panel.Readout().Speed().text, "62.1" + kNineteenBlanks);
        QVERIFY(!mph->isVisible() && kmh->isVisible());
        shot = Shot(host);
        const int end62 = RightmostColumn(shot, speed, IsOrange);
        QVERIFY(end62 > speed.left() && end62 < end100);

        QTest::mouseClick(kmh, Qt::LeftButton);
        QCOMPARE(panel.Readout().Speed().text, "100.0" + kNineteenBlanks);
        QVERIFY(mph->isVisible() && !kmh->isVisible());
        QCOMPARE(RightmostColumn(Shot(host), speed, IsOrange), end100);
    }

    void hiddenAndBlankedPanels() {
        ShownPanel shown;
        auto& [host, skin, panel] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        panel.GpsSample(Fix(25.03, 121.56, 42, 200));
        const QRect readouts = ToQRect(panel.Places().longitude) | ToQRect(panel.Places().speed);
        QVERIFY(CountPixels(Shot(host), readouts, IsOrange) > 0);

        // Closing the source: one blank each (black cells), no status picture.
        panel.Blank();
        QImage shot = Shot(host);
        QCOMPARE(CountPixels(shot, readouts, IsOrange) + CountPixels(shot, readouts, IsGrey), 0);
        QVERIFY(CountPixels(shot, readouts, IsBlack) > 0);
        QCOMPARE(shot.copy(panel.StatusRect()), Expected(panel.StatusRect(), 0));

        // Hidden: nothing but the compass; the unit buttons go too.
        panel.GpsSample(Fix(25.03, 121.56, 42, 200));
        panel.ShowGpsPanel(false);
        shot = Shot(host);
        QCOMPARE(CountPixels(shot, readouts, IsBlack), 0);
        QCOMPARE(CountPixels(shot, ToQRect(panel.Places().caption), IsWhitish), 0);
        QVERIFY(!Button(host, ctl::kUnitMph)->isVisible() && !Button(host, ctl::kUnitKmh)->isVisible());
        QCOMPARE(shot.copy(panel.CompassRect()), Expected(panel.CompassRect(), 253));

        // With the GPS-info flag off samples change nothing.
        panel.ShowGpsPanel(true);
        QCOMPARE(panel.FlipInfoFlag(), false);
        panel.GpsSample(Fix(30, 110, 80, 10));
        QCOMPARE(panel.Readout().Compass(), 253);
        QCOMPARE(CountPixels(Shot(host), readouts, IsOrange), 0);
    }
};

QTEST_MAIN(GpsPanelTest)
#include "GpsPanelTest.moc"
