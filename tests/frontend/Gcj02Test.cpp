// WGS-84 to GCJ-02: published reference points, the box it applies to, and
// the map page's script copy of the formula giving the same values.
#include "frontend/Gcj02.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each pair is checked in one direction, from WGS-84 to GCJ-02, and a failure prints the input
// latitude to tell which pair it was.
TEST(Gcj02Test, ReferencePoints) {
    struct Case {
        LatLng wgs84;
        LatLng gcj02;
    };
    const Case cases[] = {
        {{31.1774276, 121.5272106}, {31.17530398364597, 121.531541859215}},  // Shanghai
        {{22.543847, 113.912316}, {22.540796131694766, 113.9171764808363}},  // Shenzhen
        {{39.915, 116.404}, {39.916404281501642, 116.41024449916938}},       // Beijing
    };
    for (const Case& c : cases) {
        const LatLng shifted = Wgs84ToGcj02(c.wgs84);
        // 1e-9 degree is about a tenth of a millimetre on the ground, so a changed term in the
        // formula shows while rounding in the last digits does not.
        EXPECT_NEAR(shifted.latitude, c.gcj02.latitude, 1e-9) << c.wgs84.latitude;
        EXPECT_NEAR(shifted.longitude, c.gcj02.longitude, 1e-9) << c.wgs84.latitude;
    }
}

TEST(Gcj02Test, OnlyMainlandChinaIsShifted) {
    struct Case {
        LatLng position;
        bool outside;
    };
    // The cases bracket the box's edges: longitude 72.003 is outside and 72.005 inside, latitude
    // 0.8292 outside and 0.8294 inside. The point 55.827, 137.834 tests both upper edges from
    // within.
    const Case cases[] = {
        {{48.8584, 2.2945}, true}, {{-33.8568, 151.2153}, true}, {{40.0, 72.003}, true},
        {{40.0, 137.8348}, true},  {{0.8292, 110.0}, true},      {{55.8272, 110.0}, true},
        {{40.0, 72.005}, false},   {{55.827, 137.834}, false},   {{0.8294, 110.0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutsideChina(c.position), c.outside) << c.position.latitude << " " << c.position.longitude;
        // Outside the box the position must come back exactly equal, not merely close; inside it
        // must differ.
        EXPECT_EQ(Wgs84ToGcj02(c.position) == c.position, c.outside) << c.position.latitude;
    }
}

// The page's gcj02.js, run by node, gives what the player computes over a
// grid across the country.
TEST(Gcj02Test, PageScriptGivesTheSameValues) {
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    std::string cases = "[";
    for (double latitude = 18.0; latitude <= 54.0; latitude += 4.5) {
        for (double longitude = 74.0; longitude <= 135.0; longitude += 6.1) {
            const LatLng shifted = Wgs84ToGcj02({latitude, longitude});
            char row[160];
            // Seventeen significant digits carry a double through text unchanged, so node starts
            // from the same inputs as the C++ side.
            std::snprintf(row, sizeof row, "[%.17g,%.17g,%.17g,%.17g],", latitude, longitude, shifted.latitude,
                          shifted.longitude);
            cases += row;
        }
    }
    cases += "]";
    // The script is passed to the shell inside double quotes, so its own strings use single
    // quotes. The comma after the last row is legal in a script array and adds no element.
    const std::string script = std::string("const g = require('") + ORB_SOURCE_DIR +
                               "/resources/map/gcj02.js'); let bad = 0; for (const [la, lo, ela, elo] of " + cases +
                               ") { const r = g.fromWgs84(la, lo); if (Math.abs(r.latitude - ela) > 1e-11 || "
                               "Math.abs(r.longitude - elo) > 1e-11) { console.error(la, lo, r, ela, elo); ++bad; } } "
                               "process.exit(bad ? 1 : 0);";
    const std::string command = "node -e \"" + script + "\"";
    // node also exits with a failure when gcj02.js can't be loaded, so a missing script fails here
    // as well as a wrong value.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
