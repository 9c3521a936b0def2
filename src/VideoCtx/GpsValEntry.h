// One GPS sample as the front end receives it: with UM_GPS_SAMPLE for the
// frame on screen, and in the GPS track of a range of recordings (map window,
// KML). It travels inside the process only, so it is a plain struct.
#pragma once

#include <cstdint>

struct GpsValEntry {
    int32_t timeKey = 0;   // the sample's 16-bit time value (a frame index), zero-extended
    uint8_t valid = 0;     // 1 = fixed position, 0 = no fix
    double latitude = 0;   // decimal degrees, south negative
    double longitude = 0;  // decimal degrees, west negative
    double speed = 0;      // km/h
    double heading = 0;    // the sample's course value, degrees

    bool operator==(const GpsValEntry&) const = default;
};
