/*
 * Keeps the GPS panel's texts, mode and pictures as plain state that a window can ask for.
 * GpsSample passes a sample to ShowGpsInfo only while the info flag is set; ShowGpsInfo writes the
 * three fields and switches the mode. Colours, status picture and unit button are worked out from
 * that state when they are asked for.
 */
#include "frontend/GpsReadout.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kMilesPerKilometre = 0.6214;
constexpr double kCompassSector = 45.0;
constexpr double kCompassNorthFrom = 315.0;
constexpr const char* kCoordinateDash = "-";
constexpr const char* kSpeedDash = "    -    ";

// The world map serves this box (Taiwan) better than the China map.
bool InWorldMapBox(const GpsValEntry& sample) {
    return sample.latitude >= 22 && sample.latitude <= 25 && sample.longitude >= 120 && sample.longitude <= 122;
}

std::string Format(const char* format, double value) {
    char text[64];
    // snprintf cuts the text to the buffer, so an absurdly large value is shortened and cannot
    // overrun it.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string CoordinateText(double value, const char* positiveFormat, const char* negativeFormat) {
    if (value == 0) return kCoordinateDash;
    return Format(value > 0 ? positiveFormat : negativeFormat, std::fabs(value));
}

}  // namespace

GpsPanelPlaces GpsPanelLayout(int m) {
    return {LayoutRect::FromSize(m + 30, 20, 70, 16), LayoutRect::FromSize(m + 110, 20, 70, 16),
            LayoutRect::FromSize(m + 190, 20, 60, 16), LayoutRect::FromSize(m + 250, 20, 70, 16)};
}

int CompassPicture(double course) {
    // The negated test also catches NaN, which must not reach the conversion to int below. A
    // course of 100 gives 248 + 1 + 2 = 251.
    if (!(course >= 0) || course >= kCompassNorthFrom) return kCompassNorthPicture;
    return kCompassNorthPicture + 1 + static_cast<int>(course / kCompassSector);
}

double SpeedInUnit(double kmh, SpeedUnit unit) { return unit == SpeedUnit::Mph ? kmh * kMilesPerKilometre : kmh; }

std::string LongitudeText(double longitude) { return CoordinateText(longitude, "%.4f E      ", "%.4f W      "); }

std::string LatitudeText(double latitude) { return CoordinateText(latitude, "%.4f N        ", "%.4f S        "); }

std::string SpeedText(double kmh, SpeedUnit unit) { return Format("%3.1f                   ", SpeedInUnit(kmh, unit)); }

// The all-zero call fills the fields with dashes, so the read-outs have texts before the first
// sample.
GpsReadout::GpsReadout(bool infoFlag, int mapPage) : infoFlag_(infoFlag), mapPage_(mapPage) { ShowGpsInfo(0, 0, 0); }

GpsReadout::Readout GpsReadout::ReadoutOf(const Field& field) const {
    // The mode is looked up here and not stored with the field, so a mode switch recolours texts
    // that were written earlier.
    const bool grey = field.dash || mode_ == Mode::NoData;
    return {field.text, grey ? kReadoutNoDataColour : kReadoutDataColour};
}

GpsReadout::Readout GpsReadout::Longitude() const { return ReadoutOf(longitude_); }
GpsReadout::Readout GpsReadout::Latitude() const { return ReadoutOf(latitude_); }
GpsReadout::Readout GpsReadout::Speed() const { return ReadoutOf(speed_); }

int GpsReadout::StatusPicture() const {
    if (!shown_ || picturesHidden_) return 0;
    return mode_ == Mode::Data ? kGpsDataPicture : kGpsNoDataPicture;
}

int GpsReadout::UnitButton() const {
    if (!shown_) return 0;
    // The button offers the other unit, the one a click switches to.
    return unit_ == SpeedUnit::Kmh ? ctl::kUnitMph : ctl::kUnitKmh;
}

bool GpsReadout::FlipInfoFlag() {
    infoFlag_ = !infoFlag_;
    return infoFlag_;
}

bool GpsReadout::SetMapSource(int page) {
    if (page == mapPage_) return false;
    mapPage_ = page;
    return true;
}

void GpsReadout::SwitchMode(Mode mode) {
    // A hidden panel keeps its mode whatever samples arrive.
    if (shown_) mode_ = mode;
}

void GpsReadout::ShowGpsPanel(bool show) {
    // Must be set before SwitchMode, which ignores requests while the panel is hidden.
    shown_ = show;
    picturesHidden_ = false;
    if (show) SwitchMode(Mode::NoData);
}

void GpsReadout::ShowGpsInfo(double latitude, double longitude, double speedKmh) {
    picturesHidden_ = false;
    longitude_ = {LongitudeText(longitude), longitude == 0};
    // Only the longitude selects data mode: with longitude 0 and another latitude the mode stays
    // as it was.
    if (longitude != 0) SwitchMode(Mode::Data);
    latitude_ = {LatitudeText(latitude), latitude == 0};
    // All three must be 0 for the dash; standing still at a known position shows 0.0 as a speed.
    if (latitude == 0 && longitude == 0 && speedKmh == 0) {
        speed_ = {kSpeedDash, true};
        speedKmh_.reset();
        SwitchMode(Mode::NoData);
    } else {
        speed_ = {SpeedText(speedKmh, unit_), false};
        speedKmh_ = speedKmh;
    }
}

GpsReadout::SampleResult GpsReadout::GpsSample(const GpsValEntry& sample) {
    SampleResult result;
    if (!infoFlag_) return result;
    result.applied = true;
    if (sample.valid != 0) {
        // SetMapSource reports a change only when the page differs, so further samples in the box
        // do not ask for the map to be reopened.
        if (InWorldMapBox(sample)) result.mapPageChanged = SetMapSource(kWorldMapPage);
        ShowGpsInfo(sample.latitude, sample.longitude, sample.speed);
    } else {
        ShowGpsInfo(0, 0, 0);
    }
    compass_ = CompassPicture(sample.heading);
    return result;
}

void GpsReadout::PressUnitButton(int button) {
    if (button == ctl::kUnitMph && unit_ == SpeedUnit::Kmh) {
        unit_ = SpeedUnit::Mph;
    } else if (button == ctl::kUnitKmh && unit_ == SpeedUnit::Mph) {
        unit_ = SpeedUnit::Kmh;
    } else {
        return;
    }
    // Converts from the stored km/h, so repeated switching adds no rounding error. Without a
    // stored speed the dash or blank stays.
    if (speedKmh_) speed_.text = SpeedText(*speedKmh_, unit_);
}

void GpsReadout::Blank() {
    longitude_ = latitude_ = speed_ = {" ", false};
    // Forgetting the number keeps a later unit click from writing a speed over the blank.
    speedKmh_.reset();
    picturesHidden_ = true;
}
