// WGS-84 to GCJ-02: the shifted coordinates that map tiles of mainland China
// are drawn in. A GPS position must be converted before it is placed on such
// tiles, or the track lies a few hundred metres off the roads.
//
// The shift is the published GCJ-02 formula on the Krasovsky 1940 ellipsoid
// (a = 6 378 245 m, e² = 0.00669342162296594323). Positions outside the box
// of longitude 72.004 ... 137.8347 and latitude 0.8293 ... 55.8271 are not
// shifted. The map page carries the same formula in resources/map/gcj02.js;
// both must give the same values.
#pragma once

struct LatLng {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const LatLng&) const = default;
};

bool OutsideChina(const LatLng& position);
LatLng Wgs84ToGcj02(const LatLng& position);
