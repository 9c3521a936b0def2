// The GPS panel above the video: status picture, longitude, latitude and
// speed read-outs, the speed-unit switch and the compass — everything the
// main window shows of the GPS sample on screen, without the window.
//
// The window asks this model what to show and paints it: the read-outs'
// texts and colours (painted on black in "Arial" 8 pt while ReadoutsPainted),
// the status picture, the unit button and the compass picture. It feeds the
// model UM_GPS_SAMPLE records (GpsSample), the unit buttons' clicks and its
// show/hide requests.
//
// Read-out texts (the trailing blanks are part of them; the window paints
// them as they are):
//   longitude  "-" when 0, else "%.4f E      " / "%.4f W      " (6 blanks)
//   latitude   "-" when 0, else "%.4f N        " / "%.4f S        " (8 blanks)
//   speed      "    -    " when latitude, longitude and speed are all 0,
//              else "%3.1f" + 19 blanks, km/h or km/h x 0.6214 in mph
// A coordinate is written as its magnitude; the hemisphere letter gives the
// sign.
//
// Panel mode. A non-zero longitude switches the panel to data mode, the
// all-zero sample to no-data mode; both switches happen only while the
// panel is shown (showing it starts in no-data mode). The status picture is
// 200 in data mode, 201 in no-data mode. A read-out showing a dash is grey
// 0x404040; any other text takes the colour of the mode: 0x0080FF with
// data, 0x404040 without.
//
// The GPS-info flag (the GoogleMap ShowInfo setting at start, flipped by
// every open request of the map command) decides whether GPS samples reach
// the panel at all. UM_GPS_CLEAR does not touch the panel: it only resets
// the map's state (MapPageState::Ready).
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/LayoutGeometry.h"
#include "frontend/MapPageState.h"
#include "frontend/SkinControls.h"
#include "VideoCtx/GpsValEntry.h"

#include <optional>
#include <string>

enum class SpeedUnit { Kmh = 0, Mph = 1 };

// Pictures and buttons of the panel.
inline constexpr int kGpsDataPicture = 200;
inline constexpr int kGpsNoDataPicture = 201;
inline constexpr int kCompassNorthPicture = 248;  // 249 ... 255 turn 45 degrees each
inline constexpr int kCompassBuiltPicture = 252;  // shown until the first sample

inline constexpr ColorRef kReadoutDataColour{0x0080FF};
inline constexpr ColorRef kReadoutNoDataColour{0x404040};

// Where the panel paints, right of its left edge m (ShiftForGpsPanel): the
// read-outs at (m + 30, 20), (m + 110, 20) and (m + 250, 20), 70 x 16, and
// the white "Speed : " caption (string 339) at (m + 190, 20), 60 x 16.
struct GpsPanelPlaces {
    LayoutRect longitude;
    LayoutRect latitude;
    LayoutRect caption;
    LayoutRect speed;
    bool operator==(const GpsPanelPlaces&) const = default;
};
GpsPanelPlaces GpsPanelLayout(int m);

// The compass picture of a course in degrees, one per 45-degree sector:
// [0, 45) 249 north-east, [45, 90) 250 east, [90, 135) 251 south-east,
// [135, 180) 252 south, [180, 225) 253 south-west, [225, 270) 254 west,
// [270, 315) 255 north-west; 315 and above, or below 0, 248 north.
int CompassPicture(double course);

// km/h in the given unit (mph = km/h x 0.6214).
double SpeedInUnit(double kmh, SpeedUnit unit);

std::string LongitudeText(double longitude);
std::string LatitudeText(double latitude);
std::string SpeedText(double kmh, SpeedUnit unit);

class GpsReadout {
public:
    enum class Mode { NoData, Data };

    struct Readout {
        std::string text;
        ColorRef colour;
        bool operator==(const Readout&) const = default;
    };

    // The panel as built at start-up: unit km/h, hidden, the all-zero
    // sample shown, compass 252. `infoFlag` and `mapPage` are the GoogleMap
    // ShowInfo and Select settings.
    explicit GpsReadout(bool infoFlag = false, int mapPage = kWorldMapPage);

    // --- what the window shows ---------------------------------------
    bool Shown() const { return shown_; }  // the panel with its "Speed : " caption
    Mode PanelMode() const { return mode_; }
    SpeedUnit Unit() const { return unit_; }
    // The read-outs are painted (on black, each in its colour) while the
    // GPS-info flag is set and the panel is shown.
    bool ReadoutsPainted() const { return infoFlag_ && shown_; }
    Readout Longitude() const;
    Readout Latitude() const;
    Readout Speed() const;
    // 200 or 201, or 0 while the panel or its pictures are hidden.
    int StatusPicture() const;
    // ctl::kUnitMph or ctl::kUnitKmh, or 0 while the panel is hidden.
    int UnitButton() const;
    int Compass() const { return compass_; }

    // --- GPS-info flag and map page -----------------------------------
    bool InfoFlag() const { return infoFlag_; }
    // An open request of the map command: flips the flag and returns it.
    // The window shows the panel (and opens the map) when it turned on,
    // hides the panel when it turned off.
    bool FlipInfoFlag();
    // Closing the map window clears the flag.
    void ClearInfoFlag() { infoFlag_ = false; }
    int MapPage() const { return mapPage_; }
    // Stores the page; true when it changed, and an open map window is then
    // closed and opened again on the new page.
    bool SetMapSource(int page);

    // --- operations ---------------------------------------------------
    // Shows or hides the panel. Showing it starts in no-data mode.
    void ShowGpsPanel(bool show);
    // Writes the three read-outs from a position and a speed in km/h.
    void ShowGpsInfo(double latitude, double longitude, double speedKmh);

    struct SampleResult {
        bool applied = false;         // the GPS-info flag was set
        bool mapPageChanged = false;  // switched to the world map: reopen an open map window
    };
    // UM_GPS_SAMPLE. Only while the GPS-info flag is set: a valid position
    // inside latitude 22 ... 25 and longitude 120 ... 122 selects the world
    // map page; the read-outs show the sample (a sample without a fix shows
    // zeros, that is dashes); the compass turns to the sample's course, with
    // or without a fix. The window then hands the sample to an open map
    // window, flag or not.
    SampleResult GpsSample(const GpsValEntry& sample);

    // A click on ctl::kUnitMph (while km/h) or ctl::kUnitKmh (while mph) switches the
    // unit and rewrites the speed read-out; other clicks change nothing.
    void PressUnitButton(int button);

    // Closing the source: the three read-outs become one blank each and the
    // status pictures are hidden until the next read-out or show request.
    void Blank();

private:
    struct Field {
        std::string text;
        bool dash = false;  // shows that there is no value
    };

    void SwitchMode(Mode mode);
    Readout ReadoutOf(const Field& field) const;

    bool infoFlag_;
    int mapPage_;
    bool shown_ = false;
    bool picturesHidden_ = false;
    Mode mode_ = Mode::NoData;
    SpeedUnit unit_ = SpeedUnit::Kmh;
    Field longitude_;
    Field latitude_;
    Field speed_;
    std::optional<double> speedKmh_;  // the speed read-out's number, kept for a unit change
    int compass_ = kCompassBuiltPicture;
};
