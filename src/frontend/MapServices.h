// Where the map pages get their tiles, and which address the on-line check
// asks before the map window opens.
//
// The world page (0) draws OpenStreetMap's standard tiles unless the
// settings name another server (GoogleMap/TileServer); the mainland-China
// page (1) draws tiles that are drawn in GCJ-02 coordinates, AutoNavi's road
// map unless GoogleMap/ChinaTileServer names another. A server address is a
// Leaflet URL template: http or https, with {z}, {x} and {y} (and optionally
// {s} for a server letter or {r} for the screen scale), without blanks,
// quotes or angle brackets. An address that is not such a template is not
// used: the page then draws the track on a plain background and says that
// tiles are unavailable.
//
// The on-line check asks GoogleMap/Site when it holds an http or https
// address, otherwise the scheme and host of the page's tile server
// (https://tile.openstreetmap.org/ by default).
#pragma once

#include "app/SettingsFile.h"
#include "app/StringCatalogue.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kWorldTileServer = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kChinaTileServer =
    "https://webrd01.is.autonavi.com/appmaptile?lang=zh_cn&size=1&scale=1&style=8&x={x}&y={y}&z={z}";

struct MapTileSource {
    std::string urlTemplate;  // empty: no tiles
    std::string attribution;  // the credit shown under the tiles
    bool operator==(const MapTileSource&) const = default;
};

// Whether the page can use `urlTemplate` (see above).
bool IsUsableTileTemplate(std::string_view urlTemplate);

// The tile source of page `page` for a configured template; an empty one
// means the page's built-in server. The built-in servers are credited as
// their terms ask ("© OpenStreetMap contributors", "© AutoNavi"), any other
// by its host ("Tiles: <host>").
MapTileSource TileSourceFor(int page, std::string_view configured);
MapTileSource ReadMapTileSource(const SettingsFile& settings, int page);

// "scheme://host[:port]/" of an http or https address ({s} read as "a");
// empty for anything else.
std::string SiteOf(std::string_view address);
// The address the on-line check asks for page `page`.
std::string ReadMapSite(const SettingsFile& settings, int page);

// The outcome of the on-line check, and the warning a failed one shows
// (caption 147 "Warning"): 329 "GPS error: Network is not connected!!"
// when the computer has no network connection, 157 "Google map link
// failure" when the map site does not answer; 0 for kOnLine.
enum class MapSiteStatus { kOnLine, kNotConnected, kLinkFailure };
StringId MapSiteMessage(MapSiteStatus status);
