// GPS samples, the route, the G-sensor trace, IQ records and the GPS log,
// decoded with the formulas the player uses for each sample status.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mkcard::test {
namespace {

// The fix in signed decimal degrees and km/h, whatever units the sample's status stores, so one
// set of expectations serves every status.
struct DecodedFix {
    double latitude;
    double longitude;
    double speedKmh;
    int course;
};

// Reads six bytes from `at`: a 16-bit whole part as degrees × 100 + minutes, a 16-bit fraction of
// a minute, its number of decimal digits, and the hemisphere letter. Whole 2502, fraction 4901 and
// 4 digits give 25 + 2.4901 / 60 = 25.0415017.
double degreesMinutes(const std::array<uint8_t, 32>& s, size_t at, char negative) {
    const double whole = get16(s, at);
    const double value =
        std::floor(whole / 100) + (std::fmod(whole, 100) + get16(s, at + 2) / std::pow(10.0, s[at + 4])) / 60;
    return s[at + 5] == negative ? -value : value;
}

// The same layout without the split into minutes: whole 25, fraction 415 and 4 digits give
// 25.0415, the digit count restoring the leading zero. The result has no sign; decode() applies
// the hemisphere.
double decimal(const std::array<uint8_t, 32>& s, size_t at) {
    return get16(s, at) + get16(s, at + 2) / std::pow(10.0, s[at + 4]);
}

// The speed's fraction is a single byte, scaled by the digit count behind it: 112, 75 and 2 give
// 112.75.
double speed(const std::array<uint8_t, 32>& s) { return get16(s, 15) + s[17] / std::pow(10.0, s[18]); }

// 'A': degrees and minutes, knots; 'B': decimal degrees, km/h (hemisphere
// from bytes 8 and 14); 'C': degrees and minutes, km/h.
DecodedFix decode(const std::array<uint8_t, 32>& s) {
    DecodedFix f{};
    if (s[2] == 'B') {
        f.latitude = decimal(s, 3) * (s[8] == 'S' ? -1 : 1);
        f.longitude = decimal(s, 9) * (s[14] == 'W' ? -1 : 1);
        f.speedKmh = speed(s);
    } else {
        // 'A' and 'C' store coordinates alike and differ only in the speed unit. A 'V' sample
        // would land here too, so its bytes are checked directly instead.
        f.latitude = degreesMinutes(s, 3, 'S');
        f.longitude = degreesMinutes(s, 9, 'W');
        f.speedKmh = s[2] == 'A' ? speed(s) * 1.852 : speed(s);
    }
    f.course = static_cast<int>(get16(s, 19));
    return f;
}

TEST(SideData, GpsSamplesOfEveryStatusDecodeToTheFix) {
    const std::vector<GpsFix> fixes = {
        {25.041502, 121.565297, 48.3, 271.6},
        {-33.868820, 151.209290, 0.0, 0.0},
        {51.477928, -0.001545, 112.75, 89.4},
        {-22.906847, -43.172897, 7.5, 359.7},
    };
    // The last second of a leap day; the year is stored as an offset from 2000, hence 24 in byte
    // 23.
    const DateTime time{2024, 2, 29, 23, 59, 59};
    for (const GpsFix& fix : fixes) {
        for (GpsStatus status : {GpsStatus::A, GpsStatus::B, GpsStatus::C}) {
            SCOPED_TRACE(std::string(1, static_cast<char>(status)) + " " + std::to_string(fix.latitude));
            const auto s = encodeGpsSample({1234, status, fix, time});
            EXPECT_EQ(get16(s, 0), 1234u);
            EXPECT_EQ(s[2], static_cast<uint8_t>(status));
            EXPECT_EQ(Bytes(s.begin() + 23, s.begin() + 29), (Bytes{24, 2, 29, 23, 59, 59}));
            const DecodedFix d = decode(s);
            // Four decimals of a degree round by up to 0.00005, so 'B' needs the wider limit. In
            // the other statuses a fourth decimal of a minute is under 0.000002 degrees.
            const double tolerance = status == GpsStatus::B ? 0.00006 : 0.000002;
            EXPECT_NEAR(d.latitude, fix.latitude, tolerance);
            EXPECT_NEAR(d.longitude, fix.longitude, tolerance);
            EXPECT_NEAR(d.speedKmh, fix.speedKmh, 0.01);
            // Rounding comes before the wrap: 359.7 becomes 360 and is stored as 0, so a course of
            // 360 never appears.
            EXPECT_EQ(d.course, static_cast<int>(std::lround(fix.course)) % 360);
        }
        const auto v = encodeGpsSample({7, GpsStatus::V, fix, time});
        EXPECT_EQ(v[2], 'V');
        EXPECT_EQ(get16(v, 0), 7u);
        // A real fix is passed in, yet position, speed and course must all be zero under 'V'.
        EXPECT_EQ(Bytes(v.begin() + 3, v.begin() + 23), Bytes(20, 0));
    }
    // Minutes that round up to 60 carry into the degrees.
    const auto carry = encodeGpsSample({0, GpsStatus::A, {24.9999999, 120.9999999, 0, 0}, time});
    // 24.9999999 degrees is 24 degrees and 59.999994 minutes. Without the carry the field would
    // read 2460 instead of 2500.
    EXPECT_EQ(get16(carry, 3), 2500u);
    EXPECT_EQ(get16(carry, 5), 0u);
    EXPECT_EQ(get16(carry, 9), 12100u);
}

TEST(SideData, RouteFollowsItsSpeedProfile) {
    const Route route = Route::cityDrive();
    const GpsFix start = route.at(0);
    EXPECT_NEAR(start.latitude, 25.04150, 1e-9);
    EXPECT_NEAR(start.longitude, 121.56530, 1e-9);
    EXPECT_DOUBLE_EQ(start.speedKmh, 0);
    EXPECT_DOUBLE_EQ(route.at(60).speedKmh, 45);
    EXPECT_DOUBLE_EQ(route.at(Route::cityBrakingSeconds).speedKmh, 50);
    // The braking takes the speed from 50 km/h to a standstill within 2.5 s.
    EXPECT_DOUBLE_EQ(route.at(Route::cityBrakingSeconds + 2.5).speedKmh, 0);
    // 0 to 40 km/h over 15 s, then 40 to 45 km/h over 45 s.
    EXPECT_NEAR(route.distanceAt(15), 20.0 / 3.6 * 15, 1e-6);
    // Distance is mean speed times time, with 3.6 turning km/h into m/s: 83.3 m for the first
    // stretch plus 531.3 m for the second.
    EXPECT_NEAR(route.distanceAt(60), 20.0 / 3.6 * 15 + 42.5 / 3.6 * 45, 1e-6);
    // Westward along the first street; the loop goes round again.
    EXPECT_NEAR(route.at(30).course, 268, 3);
    EXPECT_NEAR(route.lengthMeters(), 8500, 500);
    EXPECT_DOUBLE_EQ(route.at(3600).speedKmh, 45);
    EXPECT_GT(route.distanceAt(3600), 4 * route.lengthMeters());
    const GpsFix later = route.at(3600);
    // After more than four laps the position must still lie within the box around the loop.
    EXPECT_GT(later.latitude, 25.033);
    EXPECT_LT(later.latitude, 25.052);
    EXPECT_GT(later.longitude, 121.543);
    EXPECT_LT(later.longitude, 121.571);
    // An open route stops at its end.
    const Route open({{25.0, 121.0}, {25.001, 121.0}}, {{0, 36}});
    // A thousandth of a degree of latitude is about 111.2 m. At 36 km/h, or 10 m/s, the end is
    // reached after some 11 s, so 5 s is still under way and 60 s is well past it.
    EXPECT_NEAR(open.lengthMeters(), 111.2, 0.5);
    EXPECT_DOUBLE_EQ(open.at(5).speedKmh, 36);
    EXPECT_DOUBLE_EQ(open.at(60).speedKmh, 0);
    EXPECT_NEAR(open.at(60).latitude, 25.001, 1e-9);
    // A single point gives no stretch to drive along, so the constructor must refuse it.
    EXPECT_THROW(Route({{0, 0}}, {{0, 10}}), MkcardError);

    // Four samples, one per second at 25 fps, starting 100 s into the route. The third falls two
    // seconds after 23:59:58, so its date moves to the next day and its position is the route's at
    // 102 s.
    const auto samples = gpsSamplesAlong(route, 100, {2024, 5, 17, 23, 59, 58}, 25, 4, {GpsStatus::A, GpsStatus::V});
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[3].frame, 75);
    EXPECT_EQ(samples[1].status, GpsStatus::V);
    EXPECT_EQ(samples[2].time, (DateTime{2024, 5, 18, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(samples[2].fix.latitude, route.at(102).latitude);
}

TEST(SideData, GSensorTraceShowsTheBraking) {
    GSensorTrace trace;
    trace.brakingAt = {10};
    const GSensorSample calm = trace.at(5);
    // Away from braking, x is a gentle sway of amplitude 40 and period 7 s, about -39 here.
    EXPECT_NEAR(calm.x, 40 * std::sin(2 * M_PI * 5 / 7), 1);
    EXPECT_EQ(trace.at(0).z, 512);
    // The braking dip is deep 0.75 s after it starts and has mostly faded by 1.6 s.
    EXPECT_LT(trace.at(10.75).x, -600);
    EXPECT_GT(trace.at(11.6).x, -100);

    // 250 frames at 25 fps last 10 s, hence 100 samples; sample i sits on frame i × 2.5 rounded
    // down, so the last is on 247.
    const auto samples = gsensorSamples(trace, 0, 25, 250);
    ASSERT_EQ(samples.size(), 100u);
    EXPECT_EQ(samples[1].frame, 2);  // 25 fps, 10 per second: frames 0, 2, 5, 7, 10 ...
    EXPECT_EQ(samples[3].frame, 7);
    EXPECT_EQ(samples[99].frame, 247);
    const Bytes bytes = encodeGSensorSamples({{9, -700, 25, 512}});
    // Four little-endian 16-bit fields, frame first: -700 is 0xFD44 in two's complement, stored as
    // 0x44, 0xFD.
    EXPECT_EQ(bytes, (Bytes{9, 0, 0x44, 0xFD, 25, 0, 0, 2}));

    // One record per second at 30 fps: frames 0, 30 and 60. The 61st frame is what brings in the
    // third record.
    const auto iq = iqRecords(30, 61);
    ASSERT_EQ(iq.size(), 3u);
    EXPECT_EQ(iq[2].frame, 60);
    const Bytes iqBytes = encodeIqRecords(iq);
    ASSERT_EQ(iqBytes.size(), 72u);
    // Records take 24 bytes each, so the third starts at byte 48 with its frame number.
    EXPECT_EQ(get16(iqBytes, 48), 60u);
    EXPECT_EQ(iqBytes[48 + 2], 2);
    EXPECT_EQ(iqBytes[48 + 23], 23);
}

TEST(SideData, GpsLogSlot) {
    ScratchDir dir;
    Card card = Card::create(dir.File("card.img"), 4);
    // Three days with two drives each make the six segments, each of 600 samples.
    const GpsLogSpec spec = demoGpsLog(Route::cityDrive(), {2024, 5, 16, 0, 0, 0}, 3, 600);
    const GpsLogLayout layout = card.writeGpsLog(4, spec);
    ASSERT_EQ(layout.segmentOffsets.size(), 6u);

    const Bytes header = card.image().read(card.slotOffset(4), 0x20000);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "GPSL");
    std::vector<std::string> firstSamples;  // table order: status + time of each segment's first sample
    for (int entry = 0; entry < kGpsLogTableEntries; ++entry) {
        // The table starts at byte 32 with 8 bytes per entry, offset then length. Offsets count
        // from the end of the 0x20000-byte header, which is why that is added when reading the
        // samples.
        const uint32_t offset = get32(header, 32 + static_cast<size_t>(entry) * 8);
        const uint32_t length = get32(header, 36 + static_cast<size_t>(entry) * 8);
        // A zero length marks an unused entry; the used ones need not be adjacent.
        if (length == 0) continue;
        EXPECT_EQ(length, 600u * 32u);
        const Bytes first = card.image().read(card.slotOffset(4) + 0x20000 + offset, 32);
        char text[32];
        std::snprintf(text, sizeof text, "%c %02d-%02d %02d:%02d", first[2], first[24], first[25], first[26],
                      first[27]);
        firstSamples.emplace_back(text);
    }
    // Each day's evening drive is stored before its morning drive; the first
    // evening drive starts without a fix.
    EXPECT_EQ(firstSamples, (std::vector<std::string>{"V 05-16 18:00", "A 05-16 08:00", "A 05-17 18:00",
                                                      "A 05-17 08:00", "A 05-18 18:00", "A 05-18 08:00"}));
    // kGpsLogTableEntries is one past the last valid entry number, so it must be rejected.
    EXPECT_THROW(card.writeGpsLog(1, {{{}}, {kGpsLogTableEntries}}), MkcardError);
}

}  // namespace
}  // namespace mkcard::test
