// The GPS panel: read-out texts and colours, the compass, the unit switch,
// data and no-data mode, and which samples reach the panel.
#include "frontend/GpsReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The speed text ends in this padding, and the tests compare whole strings, so a lost or extra
// blank fails them.
const std::string kNineteenBlanks(19, ' ');

// The second field tells a fix from a lost one: 1 here, 0 in NoFix.
GpsValEntry Fix(double latitude, double longitude, double speed, double heading) {
    return GpsValEntry{0, 1, latitude, longitude, speed, heading};
}

// Position and speed hold plausible values although there is no fix, so a panel that ignored the
// flag would show them. The position also lies in the Taiwan box, which the map page test relies
// on.
GpsValEntry NoFix(double heading) { return GpsValEntry{0, 0, 24.5, 121.0, 80.0, heading}; }

// A panel as the window has it while playing: flag on, panel shown.
GpsReadout ShownPanel(int mapPage = kWorldMapPage) {
    GpsReadout panel(true, mapPage);
    // Showing comes before the first sample, because a sample taken while the panel is hidden
    // leaves it in no-data mode.
    panel.ShowGpsPanel(true);
    return panel;
}

TEST(GpsReadoutTest, ReadoutColoursForTheWindow) {
    EXPECT_EQ(ToRgb(kReadoutDataColour), (Rgb{255, 128, 0}));  // orange
    EXPECT_EQ(ToRgb(kReadoutNoDataColour), (Rgb{64, 64, 64}));
}

TEST(GpsReadoutTest, PlacesRightOfThePanelEdge) {
    // With the edge at 216 the columns start 30, 110, 190 and 250 pixels to its right. The caption
    // stands between latitude and speed and ends at 466, just where the speed begins.
    const GpsPanelPlaces places = GpsPanelLayout(216);
    EXPECT_EQ(places.longitude, LayoutRect::FromSize(246, 20, 70, 16));
    EXPECT_EQ(places.latitude, LayoutRect::FromSize(326, 20, 70, 16));
    EXPECT_EQ(places.caption, LayoutRect::FromSize(406, 20, 60, 16));
    EXPECT_EQ(places.speed, LayoutRect::FromSize(466, 20, 70, 16));
}

// From 0 up to 360 each picture covers 45 degrees and includes its lower bound: 100 / 45 gives
// sector 2, so picture 249 + 2 = 251. The last sector, from 315, has 248 instead of 257. Courses
// outside the circle are not wrapped: -0.5, 360, 720 and NaN give 248 too, so 360 differs from 0.
TEST(GpsReadoutTest, CompassPictureBySector) {
    struct Case {
        double course;
        int picture;
    };
    const Case cases[] = {
        {-0.5, 248},     {-0.0001, 248}, {0, 249},        {10, 249},           {44.9999, 249},  {45, 250},
        {89.9999, 250},  {90, 251},      {134.9999, 251}, {135, 252},          {179.9999, 252}, {180, 253},
        {224.9999, 253}, {225, 254},     {269.9999, 254}, {270, 255},          {314.9999, 255}, {315, 248},
        {359, 248},      {360, 248},     {720, 248},      {std::nan(""), 248},
    };
    for (const Case& c : cases) EXPECT_EQ(CompassPicture(c.course), c.picture) << c.course;
}

TEST(GpsReadoutTest, ReadoutTexts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The sign becomes the hemisphere letter and the number is rounded to four decimals, so
    // -0.12776 reads 0.1278 W. A coordinate of exactly 0 gives a dash, whereas a speed that rounds
    // to zero still reads 0.0. Longitude is padded with six blanks after its letter and latitude
    // with eight.
    const Case cases[] = {
        {LongitudeText(121.5319), "121.5319 E      "},
        {LongitudeText(-0.12776), "0.1278 W      "},
        {LongitudeText(0), "-"},
        {LatitudeText(25.04776), "25.0478 N        "},
        {LatitudeText(-33.8688), "33.8688 S        "},
        {LatitudeText(0), "-"},
        {SpeedText(100, SpeedUnit::Kmh), "100.0" + kNineteenBlanks},
        {SpeedText(100, SpeedUnit::Mph), "62.1" + kNineteenBlanks},
        {SpeedText(0.04, SpeedUnit::Kmh), "0.0" + kNineteenBlanks},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
    // The conversion itself is not rounded: 100 km/h is 62.14, and the text above cuts it to one
    // decimal.
    EXPECT_DOUBLE_EQ(SpeedInUnit(100, SpeedUnit::Mph), 62.14);
}

TEST(GpsReadoutTest, BuiltPanelIsHiddenWithDashes) {
    const GpsReadout panel;
    EXPECT_FALSE(panel.Shown());
    EXPECT_FALSE(panel.ReadoutsPainted());
    // For the status picture and the unit button 0 means that none is shown.
    EXPECT_EQ(panel.StatusPicture(), 0);
    EXPECT_EQ(panel.UnitButton(), 0);
    // 252 is the picture for courses from 135 up to 180 and stays until a sample replaces it.
    // SamplesWithoutInfoFlagChangeNothing uses it to see that no sample got through.
    EXPECT_EQ(panel.Compass(), 252);
    EXPECT_EQ(panel.Unit(), SpeedUnit::Kmh);
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
    EXPECT_EQ(panel.Latitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
    // The speed's dash has four blanks on each side, unlike the bare dash of the two coordinates.
    EXPECT_EQ(panel.Speed(), (GpsReadout::Readout{"    -    ", kReadoutNoDataColour}));
}

TEST(GpsReadoutTest, SamplesSwitchBetweenDataAndNoData) {
    GpsReadout panel = ShownPanel();
    EXPECT_TRUE(panel.ReadoutsPainted());
    EXPECT_EQ(panel.StatusPicture(), kGpsNoDataPicture);
    // The button names the unit it switches to, so it offers mph while the speed is in km/h.
    EXPECT_EQ(panel.UnitButton(), ctl::kUnitMph);

    EXPECT_TRUE(panel.GpsSample(Fix(25.0478, 121.5319, 100, 100)).applied);
    EXPECT_EQ(panel.PanelMode(), GpsReadout::Mode::Data);
    EXPECT_EQ(panel.StatusPicture(), kGpsDataPicture);
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"121.5319 E      ", kReadoutDataColour}));
    EXPECT_EQ(panel.Latitude(), (GpsReadout::Readout{"25.0478 N        ", kReadoutDataColour}));
    EXPECT_EQ(panel.Speed(), (GpsReadout::Readout{"100.0" + kNineteenBlanks, kReadoutDataColour}));
    EXPECT_EQ(panel.Compass(), 251);

    // No fix: dashes and no-data mode, but the compass still follows the course.
    panel.GpsSample(NoFix(200));
    EXPECT_EQ(panel.PanelMode(), GpsReadout::Mode::NoData);
    EXPECT_EQ(panel.StatusPicture(), kGpsNoDataPicture);
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
    EXPECT_EQ(panel.Latitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
    EXPECT_EQ(panel.Speed(), (GpsReadout::Readout{"    -    ", kReadoutNoDataColour}));
    // Course 200 falls into the sector from 180 up to 225.
    EXPECT_EQ(panel.Compass(), 253);
}

TEST(GpsReadoutTest, SamplesWithoutInfoFlagChangeNothing) {
    GpsReadout panel(false);
    panel.ShowGpsPanel(true);
    // With the flag off the sample is refused as a whole, the compass included, even though the
    // panel is shown.
    EXPECT_FALSE(panel.GpsSample(Fix(25, 121, 50, 90)).applied);
    EXPECT_EQ(panel.Longitude().text, "-");
    EXPECT_EQ(panel.Compass(), 252);

    // FlipInfoFlag returns the new state, which is why the first flip is true and the second
    // false.
    EXPECT_TRUE(panel.FlipInfoFlag());
    EXPECT_TRUE(panel.GpsSample(Fix(25, 121, 50, 90)).applied);
    EXPECT_FALSE(panel.FlipInfoFlag());
    EXPECT_FALSE(panel.GpsSample(Fix(30, 110, 50, 0)).applied);
    // Switching the flag off keeps what was there: 251 belongs to course 90, while the refused
    // sample's course 0 would have given 249.
    EXPECT_EQ(panel.Compass(), 251);
}

TEST(GpsReadoutTest, DataModeOnlyWhileShown) {
    GpsReadout panel(true);
    EXPECT_FALSE(panel.ReadoutsPainted());
    panel.GpsSample(Fix(25, 121, 50, 0));
    EXPECT_EQ(panel.PanelMode(), GpsReadout::Mode::NoData);
    // The hidden panel takes in the text but not data mode, so a real position stands there in the
    // no-data colour.
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"121.0000 E      ", kReadoutNoDataColour}));
    EXPECT_EQ(panel.StatusPicture(), 0);

    panel.ShowGpsPanel(true);
    EXPECT_EQ(panel.StatusPicture(), kGpsNoDataPicture);
    // Showing the panel doesn't turn the earlier sample into data; it takes a new one.
    panel.GpsSample(Fix(25, 121, 50, 0));
    EXPECT_EQ(panel.StatusPicture(), kGpsDataPicture);

    // Hiding keeps the mode; showing again starts without data.
    panel.ShowGpsPanel(false);
    EXPECT_EQ(panel.StatusPicture(), 0);
    EXPECT_EQ(panel.UnitButton(), 0);
    panel.ShowGpsPanel(true);
    EXPECT_EQ(panel.PanelMode(), GpsReadout::Mode::NoData);
}

TEST(GpsReadoutTest, ValueAfterADashTakesTheModeColour) {
    // Crossing the prime meridian: a fix at longitude 0 shows a grey dash;
    // the next longitude is shown in the data colour again.
    GpsReadout panel = ShownPanel();
    panel.GpsSample(Fix(51.4779, -0.0012, 30, 90));
    panel.GpsSample(Fix(51.4779, 0, 30, 90));
    EXPECT_EQ(panel.PanelMode(), GpsReadout::Mode::Data);
    // The colour belongs to the single read-out: the dash is grey although the panel is in data
    // mode, and the latitude beside it keeps the data colour.
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"-", kReadoutNoDataColour}));
    EXPECT_EQ(panel.Latitude(), (GpsReadout::Readout{"51.4779 N        ", kReadoutDataColour}));
    panel.GpsSample(Fix(51.4779, 0.0012, 30, 90));
    EXPECT_EQ(panel.Longitude(), (GpsReadout::Readout{"0.0012 E      ", kReadoutDataColour}));
}

TEST(GpsReadoutTest, PositionsInTaiwanSelectTheWorldMap) {
    struct Case {
        GpsValEntry sample;
        bool changed;
    };
    // The box runs from latitude 22 to 25 and longitude 120 to 122 with its edges included. Each
    // of the four near misses is 0.001 degree beyond one edge, and the last case lies inside but
    // has no fix.
    const Case cases[] = {
        {Fix(22, 120, 0, 0), true},      {Fix(25, 122, 0, 0), true},
        {Fix(23.5, 121, 0, 0), true},    {Fix(21.999, 121, 0, 0), false},
        {Fix(25.001, 121, 0, 0), false}, {Fix(23, 119.999, 0, 0), false},
        {Fix(23, 122.001, 0, 0), false}, {NoFix(0), false},
    };
    for (const Case& c : cases) {
        // A new panel for each case, since a switch to the world map would carry over to the next
        // one.
        GpsReadout panel = ShownPanel(kChinaMapPage);
        EXPECT_EQ(panel.GpsSample(c.sample).mapPageChanged, c.changed)
            << c.sample.latitude << " " << c.sample.longitude;
        EXPECT_EQ(panel.MapPage(), c.changed ? kWorldMapPage : kChinaMapPage);
    }
    GpsReadout panel = ShownPanel(kWorldMapPage);
    // A position in the box reports no change when the world map is already selected. SetMapSource
    // likewise returns true just when the page differs from the one before.
    EXPECT_FALSE(panel.GpsSample(Fix(23, 121, 0, 0)).mapPageChanged);
    EXPECT_TRUE(panel.SetMapSource(kChinaMapPage));
    EXPECT_FALSE(panel.SetMapSource(kChinaMapPage));
}

TEST(GpsReadoutTest, UnitButtonsSwitchAndRewriteTheSpeed) {
    GpsReadout panel = ShownPanel();
    panel.GpsSample(Fix(25, 121, 100, 0));
    panel.PressUnitButton(ctl::kUnitKmh);  // not shown while km/h
    EXPECT_EQ(panel.Unit(), SpeedUnit::Kmh);

    panel.PressUnitButton(ctl::kUnitMph);
    EXPECT_EQ(panel.Unit(), SpeedUnit::Mph);
    EXPECT_EQ(panel.UnitButton(), ctl::kUnitKmh);
    // Pressing the button rewrites the text from the last sample without waiting for another: 100
    // x 0.6214 = 62.14.
    EXPECT_EQ(panel.Speed().text, "62.1" + kNineteenBlanks);
    panel.GpsSample(Fix(25, 121, 50, 0));
    EXPECT_EQ(panel.Speed().text, "31.1" + kNineteenBlanks);

    panel.PressUnitButton(ctl::kUnitKmh);
    EXPECT_EQ(panel.UnitButton(), ctl::kUnitMph);
    EXPECT_EQ(panel.Speed().text, "50.0" + kNineteenBlanks);

    panel.GpsSample(NoFix(0));
    panel.PressUnitButton(ctl::kUnitMph);
    // With no fix there is no speed to convert, so the dash stays and the 80 carried by the sample
    // doesn't appear.
    EXPECT_EQ(panel.Speed().text, "    -    ");
}

TEST(GpsReadoutTest, BlankUntilTheNextSample) {
    GpsReadout panel = ShownPanel();
    panel.GpsSample(Fix(25, 121, 100, 0));
    panel.Blank();
    // Blank writes a single space, which is different from the dash of no-data mode.
    EXPECT_EQ(panel.Longitude().text, " ");
    EXPECT_EQ(panel.Latitude().text, " ");
    EXPECT_EQ(panel.Speed().text, " ");
    EXPECT_EQ(panel.StatusPicture(), 0);
    panel.PressUnitButton(ctl::kUnitMph);
    // A unit change must not bring the old speed back after Blank; the unit button rewrites the
    // text just when there is a value to show.
    EXPECT_EQ(panel.Speed().text, " ");
    panel.GpsSample(Fix(25, 121, 100, 0));
    // One sample restores data mode, with no need to show the panel again.
    EXPECT_EQ(panel.StatusPicture(), kGpsDataPicture);
}

}  // namespace
