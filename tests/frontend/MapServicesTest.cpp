// Where the map pages get their tiles and which address the on-line check
// asks, from the settings file.
#include "frontend/MapPageState.h"
#include "frontend/MapServices.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

namespace {

// Checks how the map pages choose their tile server and the address used to test whether they are
// on line. The tests go from the parts to the whole: which templates are accepted, which source a
// page gets for a setting, how a site is cut out of a template, and the choice read from a
// settings file. The test with the file writes its keys one after another, so its steps build on
// each other.
TEST(MapServicesTest, TileTemplates) {
    struct Case {
        const char* url;
        bool usable;
    };
    // A template needs http or https, a host, and all of {z}, {x} and {y}; {s} and {r} are
    // accepted too, while an unknown placeholder, a quote or a space rules it out.
    const Case cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"HTTP://127.0.0.1:8000/{z}/{x}/{y}.png", true},
        {"https://{s}.tiles.example/{z}/{x}/{y}{r}.png", true},
        {"https://tiles.example/{z}/{x}.png", false},
        {"file:///srv/tiles/{z}/{x}/{y}.png", false},
        {"javascript:alert(1)//{z}{x}{y}", false},
        {"https:///{z}/{x}/{y}.png", false},
        {"https://tiles.example/{z}/{x}/{y}.png?key={apikey}", false},
        {"https://tiles.example/{z}/{x}/{y}.png\" onerror=\"x", false},
        {"https://tiles.example/{z}/{x}/{y} .png", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUsableTileTemplate(c.url), c.usable) << c.url;
}

TEST(MapServicesTest, TileSourceByPageAndSetting) {
    EXPECT_EQ(TileSourceFor(kWorldMapPage, ""),
              (MapTileSource{std::string(kWorldTileServer), "\u00A9 OpenStreetMap contributors"}));
    EXPECT_EQ(TileSourceFor(kChinaMapPage, ""), (MapTileSource{std::string(kChinaTileServer), "\u00A9 AutoNavi"}));
    EXPECT_EQ(TileSourceFor(kWorldMapPage, "http://127.0.0.1:8123/{z}/{x}/{y}.png"),
              (MapTileSource{"http://127.0.0.1:8123/{z}/{x}/{y}.png", "Tiles: 127.0.0.1:8123"}));
    // An unusable setting gives a default-constructed source, not the page's own server.
    EXPECT_EQ(TileSourceFor(kWorldMapPage, "file:///tiles/{z}/{x}/{y}.png"), MapTileSource{});
}

TEST(MapServicesTest, SiteOfTheOnLineCheck) {
    EXPECT_EQ(SiteOf("https://tile.openstreetmap.org/{z}/{x}/{y}.png"), "https://tile.openstreetmap.org/");
    // The {s} becomes a, the port stays and the query is dropped.
    EXPECT_EQ(SiteOf("http://{s}.tiles.example:8080?z={z}"), "http://a.tiles.example:8080/");
    EXPECT_EQ(SiteOf("ftp://tiles.example/"), "");
    EXPECT_EQ(SiteOf("https://"), "");

    orb_test::ScratchDir dir;
    const SettingsFile settings(dir.File("Default_Folder.ini"));
    EXPECT_EQ(ReadMapSite(settings, kWorldMapPage), "https://tile.openstreetmap.org/");
    EXPECT_EQ(ReadMapSite(settings, kChinaMapPage), "https://webrd01.is.autonavi.com/");
    ASSERT_TRUE(settings.Write(kMapTileServerKey, "http://127.0.0.1:8123/{z}/{x}/{y}.png"));
    EXPECT_EQ(ReadMapSite(settings, kWorldMapPage), "http://127.0.0.1:8123/");
    EXPECT_EQ(ReadMapTileSource(settings, kWorldMapPage).urlTemplate, "http://127.0.0.1:8123/{z}/{x}/{y}.png");
    // The tile server key changes the world page only.
    EXPECT_EQ(ReadMapTileSource(settings, kChinaMapPage).urlTemplate, kChinaTileServer);
    ASSERT_TRUE(settings.Write(kMapSiteKey, "http://127.0.0.1:9/status"));
    EXPECT_EQ(ReadMapSite(settings, kWorldMapPage), "http://127.0.0.1:9/status");
    // An unusable site key is passed over, and the site comes from the tile server again.
    ASSERT_TRUE(settings.Write(kMapSiteKey, "not an address"));
    EXPECT_EQ(ReadMapSite(settings, kWorldMapPage), "http://127.0.0.1:8123/");
}

TEST(MapServicesTest, MessagesOfTheOnLineCheck) {
    EXPECT_EQ(MapSiteMessage(MapSiteStatus::kOnLine), 0);
    EXPECT_EQ(MapSiteMessage(MapSiteStatus::kNotConnected), 329);
    EXPECT_EQ(MapSiteMessage(MapSiteStatus::kLinkFailure), 157);
}

}  // namespace
