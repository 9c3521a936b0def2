/*
 * Builds known GPS, G-sensor and IQ signals and packs them into the recorder's fixed-size records.
 * A Route turns a time into distance driven, then into a position on its polyline; gpsSamplesAlong
 * reads it once per second, and gsensorSamples reads a GSensorTrace in the same way. The encode
 * functions then lay the samples out back to back, without a block head. Samples carry 16-bit
 * frame numbers that tie them to the video, so generators and encoders share no state beyond the
 * vectors passed between them.
 */
#include "mkcard/SideData.h"

#include "mkcard/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkcard {
namespace {

constexpr double kEarthRadius = 6371000.0;
// Kilometres per hour in one knot; only status 'A' samples are converted with it.
constexpr double kKnot = 1.852;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Haversine great-circle distance in metres, which stays accurate for the short legs of a city
// route.
double distanceMeters(GeoPoint a, GeoPoint b) {
    const double dLat = radians(b.latitude - a.latitude);
    const double dLon = radians(b.longitude - a.longitude);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(a.latitude)) *
                                                                   std::cos(radians(b.latitude)) * std::sin(dLon / 2) *
                                                                   std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::sqrt(h));
}

double bearing(GeoPoint a, GeoPoint b) {
    const double y = std::sin(radians(b.longitude - a.longitude)) * std::cos(radians(b.latitude));
    const double x =
        std::cos(radians(a.latitude)) * std::sin(radians(b.latitude)) -
        std::sin(radians(a.latitude)) * std::cos(radians(b.latitude)) * std::cos(radians(b.longitude - a.longitude));
    const double degrees = std::atan2(y, x) * 180.0 / std::numbers::pi;
    // atan2 yields -180..180, so the shift and fmod bring it to 0 up to but not including 360: due
    // west comes out as -90 and becomes 270.
    return std::fmod(degrees + 360.0, 360.0);
}

// Splits a non-negative value into a whole part and `digits` fraction digits.
void splitFraction(double value, int digits, uint32_t& whole, uint32_t& fraction) {
    const double scale = std::pow(10.0, digits);
    // Rounding happens before the split so that a carry reaches the whole part: 1.99996 with 4
    // digits scales to 20000 and gives 2 and 0, not 1 and an overlong fraction of 10000.
    const auto scaled = static_cast<uint64_t>(std::llround(value * scale));
    whole = static_cast<uint32_t>(scaled / static_cast<uint64_t>(scale));
    fraction = static_cast<uint32_t>(scaled % static_cast<uint64_t>(scale));
}

// Degrees as ddmm (dddmm) with four digits of minute fraction.
void putDegreesMinutes(std::span<uint8_t> out, size_t at, double degrees) {
    const double a = std::abs(degrees);
    // Works in whole 1/10000 minutes so that rounding up can carry into minutes and degrees.
    // 25.0415 degrees is 15024900 units, hence 1502 full minutes, stored as 2502 (25 degrees, 02
    // minutes) with fraction 4900.
    const auto scaled = static_cast<uint64_t>(std::llround(a * 60.0 * 10000.0));  // 1/10000 minutes
    const uint64_t minutesTotal = scaled / 10000;
    const uint32_t whole = static_cast<uint32_t>(minutesTotal / 60 * 100 + minutesTotal % 60);
    put16(out, at, whole);
    put16(out, at + 2, static_cast<uint32_t>(scaled % 10000));
    out[at + 4] = 4;
}

void putDecimalDegrees(std::span<uint8_t> out, size_t at, double degrees) {
    uint32_t whole = 0;
    uint32_t fraction = 0;
    splitFraction(std::abs(degrees), 4, whole, fraction);
    put16(out, at, whole);
    put16(out, at + 2, fraction);
    // The digit count is needed to read the fraction: 25.0415 is stored as 25 and 415, and only
    // the 4 tells that this means .0415.
    out[at + 4] = 4;
}

void putSpeed(std::span<uint8_t> out, double speed) {
    uint32_t whole = 0;
    uint32_t fraction = 0;
    // A negative speed becomes 0 because splitFraction converts to unsigned. Two digits keep the
    // fraction at 99 or below, so it fits its single byte.
    splitFraction(std::max(0.0, speed), 2, whole, fraction);
    put16(out, 15, whole);
    out[17] = static_cast<uint8_t>(fraction);
    out[18] = 2;
}

}  // namespace

std::array<uint8_t, 32> encodeGpsSample(const GpsSample& s) {
    std::array<uint8_t, 32> out{};
    put16(out, 0, s.frame);
    out[2] = static_cast<uint8_t>(s.status);
    const auto time = s.time.bytes();
    std::copy(time.begin(), time.end(), out.begin() + 23);
    // The time is already in place here, so a sample without a fix still carries frame, status and
    // time while its other bytes stay zero.
    if (s.status == GpsStatus::V) return out;
    if (s.status == GpsStatus::B) {
        putDecimalDegrees(out, 3, s.fix.latitude);
        putDecimalDegrees(out, 9, s.fix.longitude);
    } else {
        putDegreesMinutes(out, 3, s.fix.latitude);
        putDegreesMinutes(out, 9, s.fix.longitude);
    }
    // The number fields hold absolute values; the hemisphere letters alone carry the sign.
    out[8] = s.fix.latitude < 0 ? 'S' : 'N';
    out[14] = s.fix.longitude < 0 ? 'W' : 'E';
    putSpeed(out, s.status == GpsStatus::A ? s.fix.speedKmh / kKnot : s.fix.speedKmh);
    // The modulo catches rounding up to a full turn: 359.6 rounds to 360 and is stored as 0.
    put16(out, 19, static_cast<uint32_t>(std::lround(s.fix.course)) % 360);
    out[21] = 7;
    return out;
}

Bytes encodeGpsSamples(const std::vector<GpsSample>& samples) {
    Bytes out;
    for (const auto& s : samples) {
        const auto one = encodeGpsSample(s);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

Route::Route(std::vector<GeoPoint> points, std::vector<SpeedKey> speedKeys, bool loop)
    : m_points(std::move(points)), m_speeds(std::move(speedKeys)), m_loop(loop) {
    if (m_points.size() < 2 || m_speeds.empty()) throw MkcardError("a route needs at least two points and one speed");
    // Repeating the first point adds the closing leg, so lengthMeters() covers the full round and
    // at() needs no special case for the way back.
    if (m_loop) m_points.push_back(m_points.front());
    m_cumulative.push_back(0);
    for (size_t i = 1; i < m_points.size(); ++i)
        m_cumulative.push_back(m_cumulative.back() + distanceMeters(m_points[i - 1], m_points[i]));
}

double Route::speedAt(double t) const {
    if (t <= m_speeds.front().seconds) return m_speeds.front().speedKmh;
    for (size_t i = 1; i < m_speeds.size(); ++i) {
        const auto& a = m_speeds[i - 1];
        const auto& b = m_speeds[i];
        // The strict comparison also keeps the divisor from being zero: for two keys at the same
        // time, an earlier t has already returned and a later one moves on. In cityDrive, 131.25 s
        // lies halfway between 50 and 0 km/h and gives 25.
        if (t < b.seconds) return a.speedKmh + (b.speedKmh - a.speedKmh) * (t - a.seconds) / (b.seconds - a.seconds);
    }
    return m_speeds.back().speedKmh;
}

double Route::distanceAt(double t) const {
    // Integral of the piecewise-linear speed (km/h → m/s) from 0 to t.
    double metres = 0;
    double from = 0;
    std::vector<double> knots;
    // The interval is cut at each speed key because the mean of the end speeds is exact only where
    // the speed is linear. From 0 to 15 s in cityDrive this gives (0 + 40) / 2 / 3.6 * 15, about
    // 83.3 m.
    for (const auto& k : m_speeds)
        if (k.seconds > 0 && k.seconds < t) knots.push_back(k.seconds);
    knots.push_back(t);
    for (double to : knots) {
        if (to > from) metres += (speedAt(from) + speedAt(to)) / 2 / 3.6 * (to - from);
        from = std::max(from, to);
    }
    // A loop returns the total over all rounds, which at() folds back; an open route stops at its
    // length.
    return m_loop ? metres : std::min(metres, lengthMeters());
}

GpsFix Route::at(double t) const {
    const double driven = distanceAt(t);
    const double d = m_loop ? std::fmod(driven, lengthMeters()) : driven;
    // Finds the leg that ends at or beyond d. Starting at 1 and stopping at the last point keeps
    // both i - 1 and i valid.
    size_t i = 1;
    while (i + 1 < m_points.size() && m_cumulative[i] < d) ++i;
    const GeoPoint a = m_points[i - 1];
    const GeoPoint b = m_points[i];
    const double span = m_cumulative[i] - m_cumulative[i - 1];
    // Two equal neighbouring points make a leg of length zero; f = 0 then avoids dividing by it.
    const double f = span > 0 ? std::clamp((d - m_cumulative[i - 1]) / span, 0.0, 1.0) : 0.0;
    GpsFix fix;
    fix.latitude = a.latitude + (b.latitude - a.latitude) * f;
    fix.longitude = a.longitude + (b.longitude - a.longitude) * f;
    // distanceAt caps an open route at exactly lengthMeters(), so this test holds once the end is
    // reached, whatever the speed profile still says.
    fix.speedKmh = !m_loop && d >= lengthMeters() ? 0.0 : speedAt(t);
    fix.course = bearing(a, b);
    return fix;
}

Route Route::cityDrive() {
    // Taipei: Zhongxiao East Road westward, Dunhua, Xinyi, back north.
    std::vector<GeoPoint> points = {
        {25.04150, 121.56530}, {25.04140, 121.55770}, {25.04130, 121.55010}, {25.04160, 121.54370},
        {25.04470, 121.54330}, {25.05120, 121.54870}, {25.05200, 121.55290}, {25.04830, 121.55650},
        {25.03350, 121.55690}, {25.03300, 121.56450}, {25.03330, 121.57000}, {25.03830, 121.56990},
    };
    std::vector<SpeedKey> speeds = {
        {0, 0},
        {15, 40},
        {60, 45},
        {120, 50},
        {cityBrakingSeconds, 50},
        {cityBrakingSeconds + 2.5, 0},
        {150, 0},
        {170, 35},
        {400, 55},
        {600, 30},
        {700, 50},
        {1000, 40},
        {1300, 45},
    };
    return Route(std::move(points), std::move(speeds), true);
}

std::vector<GpsSample> gpsSamplesAlong(const Route& route, double routeOffsetSeconds, DateTime start, int fps,
                                       int seconds, const std::vector<GpsStatus>& pattern) {
    std::vector<GpsSample> out;
    for (int s = 0; s < seconds; ++s) {
        GpsSample sample;
        sample.frame = static_cast<uint16_t>(s * fps);
        // The pattern repeats through the recording; an empty one means status 'A' throughout, and
        // must be tested first to avoid a modulo by zero.
        sample.status = pattern.empty() ? GpsStatus::A : pattern[static_cast<size_t>(s) % pattern.size()];
        sample.fix = route.at(routeOffsetSeconds + s);
        sample.time = start.plusSeconds(s);
        out.push_back(sample);
    }
    return out;
}

Bytes encodeGSensorSamples(const std::vector<GSensorSample>& samples) {
    Bytes out(samples.size() * 8);
    for (size_t i = 0; i < samples.size(); ++i) {
        put16(out, i * 8, samples[i].frame);
        // The cast keeps the two's complement bits, so -1 is stored as 0xFFFF.
        put16(out, i * 8 + 2, static_cast<uint16_t>(samples[i].x));
        put16(out, i * 8 + 4, static_cast<uint16_t>(samples[i].y));
        put16(out, i * 8 + 6, static_cast<uint16_t>(samples[i].z));
    }
    return out;
}

GSensorSample GSensorTrace::at(double t) const {
    const double pi = std::numbers::pi;
    double x = 40 * std::sin(2 * pi * t / 7);
    for (double b : brakingAt)
        if (t >= b && t < b + 1.5) x -= 700 * std::sin(pi * (t - b) / 1.5);
    GSensorSample s;
    s.x = static_cast<int16_t>(std::lround(x));
    s.y = static_cast<int16_t>(std::lround(25 * std::sin(2 * pi * t / 3)));
    s.z = static_cast<int16_t>(std::lround(512 + 12 * std::sin(2 * pi * t / 2)));
    return s;
}

std::vector<GSensorSample> gsensorSamples(const GSensorTrace& trace, double traceOffsetSeconds, int fps, int frames,
                                          int samplesPerSecond) {
    std::vector<GSensorSample> out;
    if (fps <= 0 || samplesPerSecond <= 0) return out;
    const int count = static_cast<int>(static_cast<int64_t>(frames) * samplesPerSecond / fps);
    for (int k = 0; k < count; ++k) {
        // Rounds down to a whole frame, and the trace is read at that frame's time rather than at
        // k / samplesPerSecond. At 25 fps and 10 samples per second, k = 1 belongs to frame 2 and
        // is read at 0.08 s.
        const int frame = static_cast<int>(static_cast<int64_t>(k) * fps / samplesPerSecond);
        GSensorSample s = trace.at(traceOffsetSeconds + static_cast<double>(frame) / fps);
        s.frame = static_cast<uint16_t>(frame);
        out.push_back(s);
    }
    return out;
}

Bytes encodeIqRecords(const std::vector<IqRecord>& records) {
    Bytes out(records.size() * 24);
    for (size_t i = 0; i < records.size(); ++i) {
        put16(out, i * 24, records[i].frame);
        std::copy(records[i].data.begin(), records[i].data.end(), out.begin() + static_cast<ptrdiff_t>(i * 24 + 2));
    }
    return out;
}

std::vector<IqRecord> iqRecords(int fps, int frames) {
    std::vector<IqRecord> out;
    if (fps <= 0) return out;
    // A started second counts too: 31 frames at 30 fps give two records, for frames 0 and 30.
    for (int s = 0; s * fps < frames; ++s) {
        IqRecord r;
        r.frame = static_cast<uint16_t>(s * fps);
        for (size_t k = 0; k < r.data.size(); ++k) r.data[k] = static_cast<uint8_t>(s + static_cast<int>(k));
        out.push_back(r);
    }
    return out;
}

}  // namespace mkcard
