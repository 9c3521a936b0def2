/*
 * Decodes the fixed-size GPS and G-sensor samples of a recording into the values the player shows.
 * A GPS block is cut into 32-byte samples, and Convert picks the number format and sign rule from
 * each sample's status byte. The caller's scratch entry carries state from one sample to the next,
 * and across calls when the same entry is passed again. G-sensor samples depend only on their own
 * bytes and the gains.
 */
#include "playback/RecordingSideData.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <cmath>

using avi::LoadLE16;

namespace {

constexpr size_t kGpsSampleSize = 32;
constexpr size_t kGSensorSampleSize = 8;

// The digit count places the fraction: 12, 345 and 3 digits give 12.345, while 4 digits give
// 12.0345.
double Decimal(uint16_t whole, uint16_t fraction, uint8_t digits) { return whole + fraction / std::pow(10.0, digits); }

// ddmm.mmmm (or dddmm.mmmm) as decimal degrees.
double DegreesMinutes(uint16_t whole, uint16_t fraction, uint8_t digits) {
    // Integer division splits off the degrees: 4807, 380 and 3 digits give 48 + 7.38 / 60 =
    // 48.123.
    return whole / 100 + ((whole % 100) + fraction / std::pow(10.0, digits)) / 60.0;
}

// A view of one sample; Convert reads up to byte 20, so the span must hold a whole sample.
struct RawSample {
    std::span<const uint8_t> bytes;

    uint16_t U16(size_t offset) const { return LoadLE16(bytes, offset); }
    uint8_t U8(size_t offset) const { return bytes[offset]; }

    double LatitudeMinutes() const { return DegreesMinutes(U16(3), U16(5), U8(7)); }
    double LongitudeMinutes() const { return DegreesMinutes(U16(9), U16(11), U8(13)); }
    double LatitudeDecimal() const { return Decimal(U16(3), U16(5), U8(7)); }
    double LongitudeDecimal() const { return Decimal(U16(9), U16(11), U8(13)); }
    double Speed() const { return Decimal(U16(15), U8(17), U8(18)); }
};

bool NorthOrEast(uint8_t hemisphere) { return hemisphere == 'N' || hemisphere == 'E'; }
bool SouthOrWest(uint8_t hemisphere) { return hemisphere == 'S' || hemisphere == 'W'; }

void SetMinutesPosition(const RawSample& s, GpsValEntry& entry) {
    entry.latitude = NorthOrEast(s.U8(8)) ? s.LatitudeMinutes() : -s.LatitudeMinutes();
    entry.longitude = NorthOrEast(s.U8(14)) ? s.LongitudeMinutes() : -s.LongitudeMinutes();
}

void Convert(const RawSample& s, GpsRules rules, GpsValEntry& entry) {
    const uint8_t status = s.U8(2);
    const bool playback = rules == GpsRules::Playback;
    // Returns before anything is written, so even the time key stays that of the earlier sample.
    if (status != 'A' && status != 'V' && status != 'B' && !(playback && status == 'C')) return;
    entry.timeKey = s.U16(0);
    if (status == 'V') {
        entry.valid = 0;
        return;
    }
    entry.valid = 1;
    entry.heading = s.U16(19);
    if (status == 'A') {
        SetMinutesPosition(s, entry);
        // A knot is 1.852 km/h, so 10 knots become 18.52.
        entry.speed = s.Speed() * 1.852;
    } else if (status == 'C') {
        SetMinutesPosition(s, entry);
        entry.speed = s.Speed();
    } else {
        entry.latitude = s.LatitudeDecimal();
        entry.longitude = s.LongitudeDecimal();
        // Only an explicit 'S' or 'W' negates here; an unknown hemisphere byte leaves the value
        // positive, unlike in SetMinutesPosition.
        if (playback && SouthOrWest(s.U8(8))) entry.latitude = -entry.latitude;
        if (playback && SouthOrWest(s.U8(14))) entry.longitude = -entry.longitude;
        entry.speed = s.Speed();
    }
}

int16_t ScaleAxis(int16_t raw, uint8_t gain) {
    // Floor rounds towards minus infinity: gain 10 makes the factor 1.5, so raw -101 gives -151.5
    // and then -152. Gain 0 keeps the raw value, apart from the clamp.
    const double scaled = std::floor((gain * 0.05 + 1.0) * raw);
    // Clamping before the cast keeps the value within int16_t.
    return static_cast<int16_t>(std::clamp(scaled, -1024.0, 1024.0));
}

}  // namespace

void AppendGpsEntries(std::span<const uint8_t> block, GpsRules rules, GpsValEntry& scratch,
                      std::vector<GpsValEntry>& out) {
    // A trailing piece shorter than one sample is ignored.
    for (size_t offset = 0; offset + kGpsSampleSize <= block.size(); offset += kGpsSampleSize) {
        Convert(RawSample{block.subspan(offset, kGpsSampleSize)}, rules, scratch);
        out.push_back(scratch);
    }
}

std::vector<GSensorPoint> ScaleGSensorSamples(std::span<const uint8_t> block, const std::array<uint8_t, 3>& gains) {
    std::vector<GSensorPoint> points;
    points.reserve(block.size() / kGSensorSampleSize);
    for (size_t offset = 0; offset + kGSensorSampleSize <= block.size(); offset += kGSensorSampleSize) {
        // The cast restores the sign of an axis, which LoadLE16 delivers unsigned; the key stays
        // unsigned.
        const auto axis = [&](size_t at) { return static_cast<int16_t>(LoadLE16(block, offset + at)); };
        points.push_back({LoadLE16(block, offset), ScaleAxis(axis(2), gains[0]), ScaleAxis(axis(4), gains[1]),
                          ScaleAxis(axis(6), gains[2])});
    }
    return points;
}
