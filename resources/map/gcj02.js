// WGS-84 -> GCJ-02 for the mainland-China map page: GPS positions are
// shifted into the coordinates the page's tiles are drawn in. The same
// formula as the player's Wgs84ToGcj02 (src/frontend/Gcj02.cpp); both must
// give the same values.
//
// Test vectors (WGS-84 latitude, longitude -> GCJ-02 latitude, longitude):
//   31.1774276, 121.5272106 -> 31.175303983645971, 121.531541859215
//   22.543847,  113.912316  -> 22.540796131694766, 113.9171764808363
//   39.915,     116.404     -> 39.916404281501642, 116.41024449916938
//   48.8584,    2.2945      -> 48.8584, 2.2945 (outside China: unchanged)
"use strict";

var Gcj02 = (function () {
    var PI = Math.PI;
    var SEMI_MAJOR_AXIS = 6378245.0;
    var ECCENTRICITY_SQUARED = 0.00669342162296594323;

    function wave(x) {
        return (20.0 * Math.sin(6.0 * x * PI) + 20.0 * Math.sin(2.0 * x * PI)) * 2.0 / 3.0;
    }

    function latitudeOffset(x, y) {
        var offset = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * Math.sqrt(Math.abs(x));
        offset += wave(x);
        offset += (20.0 * Math.sin(y * PI) + 40.0 * Math.sin(y / 3.0 * PI)) * 2.0 / 3.0;
        offset += (160.0 * Math.sin(y / 12.0 * PI) + 320.0 * Math.sin(y * PI / 30.0)) * 2.0 / 3.0;
        return offset;
    }

    function longitudeOffset(x, y) {
        var offset = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * Math.sqrt(Math.abs(x));
        offset += wave(x);
        offset += (20.0 * Math.sin(x * PI) + 40.0 * Math.sin(x / 3.0 * PI)) * 2.0 / 3.0;
        offset += (150.0 * Math.sin(x / 12.0 * PI) + 300.0 * Math.sin(x / 30.0 * PI)) * 2.0 / 3.0;
        return offset;
    }

    function outsideChina(latitude, longitude) {
        return longitude < 72.004 || longitude > 137.8347 || latitude < 0.8293 || latitude > 55.8271;
    }

    // Returns {latitude, longitude}.
    function fromWgs84(latitude, longitude) {
        if (outsideChina(latitude, longitude)) return { latitude: latitude, longitude: longitude };
        var x = longitude - 105.0;
        var y = latitude - 35.0;
        var radLat = latitude / 180.0 * PI;
        var sinLat = Math.sin(radLat);
        var magic = 1.0 - ECCENTRICITY_SQUARED * sinLat * sinLat;
        var sqrtMagic = Math.sqrt(magic);
        var dLat = latitudeOffset(x, y) * 180.0 /
            (SEMI_MAJOR_AXIS * (1.0 - ECCENTRICITY_SQUARED) / (magic * sqrtMagic) * PI);
        var dLng = longitudeOffset(x, y) * 180.0 / (SEMI_MAJOR_AXIS / sqrtMagic * Math.cos(radLat) * PI);
        return { latitude: latitude + dLat, longitude: longitude + dLng };
    }

    return { outsideChina: outsideChina, fromWgs84: fromWgs84 };
})();

if (typeof module !== "undefined") module.exports = Gcj02;
