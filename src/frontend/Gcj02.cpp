/*
 * Computes a north and an east shift in metres from the distance to 105 degrees east, 35 degrees
 * north, then converts both to degrees with the ellipsoid's radii at that latitude and adds them.
 */
#include "frontend/Gcj02.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.00669342162296594323;

// The sine terms both offsets share.
double Wave(double x) { return (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0; }

double LatitudeOffset(double x, double y) {
    // x is negative west of 105 degrees east, so the root is taken of its magnitude.
    double offset = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    offset += Wave(x);
    offset += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    offset += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return offset;
}

double LongitudeOffset(double x, double y) {
    double offset = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    offset += Wave(x);
    offset += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    offset += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return offset;
}

}  // namespace

// A position exactly on an edge counts as inside and is shifted.
bool OutsideChina(const LatLng& position) {
    return position.longitude < 72.004 || position.longitude > 137.8347 || position.latitude < 0.8293 ||
           position.latitude > 55.8271;
}

LatLng Wgs84ToGcj02(const LatLng& position) {
    if (OutsideChina(position)) return position;
    const double x = position.longitude - 105.0;
    const double y = position.latitude - 35.0;
    const double radLat = position.latitude / 180.0 * kPi;
    const double sinLat = std::sin(radLat);
    const double magic = 1.0 - kEccentricitySquared * sinLat * sinLat;
    const double sqrtMagic = std::sqrt(magic);
    // Divides by the metres in one degree along the meridian. At 105 E, 35 N both x and y are 0,
    // so the offset is -100 m, about -0.0009 degrees.
    const double dLat =
        LatitudeOffset(x, y) * 180.0 / (kSemiMajorAxis * (1.0 - kEccentricitySquared) / (magic * sqrtMagic) * kPi);
    // The cosine shortens a degree of longitude away from the equator; the box keeps it well above
    // 0. At the same point 300 m become about 0.0033 degrees.
    const double dLng = LongitudeOffset(x, y) * 180.0 / (kSemiMajorAxis / sqrtMagic * std::cos(radLat) * kPi);
    return {position.latitude + dLat, position.longitude + dLng};
}
