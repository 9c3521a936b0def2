// SideData: the recorder's GPS samples (32 bytes), G-sensor samples (8 bytes)
// and IQ records (24 bytes), and known signals to fill them with: a route
// driven at a known speed profile and a G-sensor trace with braking events.
//
// GPS sample layout (little-endian): 0 frame number (16), 2 status,
// 3 latitude whole (16), 5 latitude fraction (16), 7 fraction digits,
// 8 'N'/'S', 9 longitude whole (16), 11 fraction (16), 13 digits, 14 'E'/'W',
// 15 speed whole (16), 17 speed fraction, 18 digits, 19 course (16),
// 21 satellites in view, 22 zero, 23..28 time of the fix, 29..31 zero.
// Status 'A': ddmm.mmmm / dddmm.mmmm and knots; 'B': decimal degrees and
// km/h; 'C': ddmm.mmmm and km/h; 'V': no fix (only frame and time are set).
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/Error.h"
#include "mkcard/DateTime.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mkcard {

enum class GpsStatus : char { A = 'A', B = 'B', C = 'C', V = 'V' };

struct GpsFix {
    double latitude = 0;   // degrees, negative south
    double longitude = 0;  // degrees, negative west
    double speedKmh = 0;
    double course = 0;  // degrees clockwise from north
};

struct GpsSample {
    uint16_t frame = 0;
    GpsStatus status = GpsStatus::A;
    GpsFix fix;
    DateTime time;
};

std::array<uint8_t, 32> encodeGpsSample(const GpsSample& sample);
Bytes encodeGpsSamples(const std::vector<GpsSample>& samples);

// A polyline driven from its first point at a piecewise-linear speed.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

struct SpeedKey {
    double seconds = 0;
    double speedKmh = 0;
};

class Route {
public:
    // speedKeys: (time, speed) pairs in time order; the speed holds before the
    // first and after the last key. At the end of the polyline the car stops,
    // or with `loop` drives round it again (from its first point).
    Route(std::vector<GeoPoint> points, std::vector<SpeedKey> speedKeys, bool loop = false);

    GpsFix at(double seconds) const;
    double distanceAt(double seconds) const;  // metres driven
    double lengthMeters() const { return m_cumulative.back(); }

    // The demo's drive through Taipei: an 8.5 km loop of city streets driven
    // round and round at 30-55 km/h, with a hard stop from 50 km/h at 130 s
    // (see cityBrakingSeconds).
    static Route cityDrive();
    static constexpr double cityBrakingSeconds = 130.0;

private:
    double speedAt(double seconds) const;
    std::vector<GeoPoint> m_points;
    std::vector<SpeedKey> m_speeds;
    std::vector<double> m_cumulative;  // metres from the start to each point
    bool m_loop = false;
};

// One GPS sample per second of a recording: sample s belongs to frame s × fps,
// shows the route at routeOffset + s seconds, is stamped start + s, and takes
// status pattern[s % pattern.size()].
std::vector<GpsSample> gpsSamplesAlong(const Route& route, double routeOffsetSeconds, DateTime start, int fps,
                                       int seconds, const std::vector<GpsStatus>& pattern);

struct GSensorSample {
    uint16_t frame = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

Bytes encodeGSensorSamples(const std::vector<GSensorSample>& samples);

// A known acceleration trace in recorder units (512 = 1 g before scaling):
// x = 40 sin(2πt/7), y = 25 sin(2πt/3), z = 512 + 12 sin(2πt/2), and for each
// braking event at b, x -= 700 sin(π (t - b) / 1.5) while b <= t < b + 1.5.
struct GSensorTrace {
    std::vector<double> brakingAt;           // seconds
    GSensorSample at(double seconds) const;  // frame left 0
};

// samplesPerSecond samples per second over `frames` frames at fps: sample k
// belongs to frame k × fps / samplesPerSecond and reads the trace at
// traceOffset + frame / fps seconds.
std::vector<GSensorSample> gsensorSamples(const GSensorTrace& trace, double traceOffsetSeconds, int fps, int frames,
                                          int samplesPerSecond = 10);

struct IqRecord {
    uint16_t frame = 0;
    std::array<uint8_t, 22> data{};
};

Bytes encodeIqRecords(const std::vector<IqRecord>& records);

// One IQ record per second; record s has frame s × fps and data bytes
// (s + k) & 0xFF for k = 0..21.
std::vector<IqRecord> iqRecords(int fps, int frames);

}  // namespace mkcard
