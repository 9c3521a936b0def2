/*
 * Chooses the tile server of a map page and the address that its on-line check asks. A configured
 * template is tested for scheme, host, characters and placeholders before it is used; an empty one
 * selects the built-in server and a bad one yields an empty source. ReadMapSite falls back to the
 * site of that same tile source, so both answers come from one choice.
 */
#include "frontend/MapServices.h"

#include "frontend/MapPageState.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test must come first, since std::equal reads as many characters of `text` as the
    // prefix has. The casts matter because tolower is undefined for negative char values.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The length of "http://" or "https://" at the start of `address`; 0 for
// any other scheme.
size_t WebSchemeLength(std::string_view address) {
    if (StartsWithNoCase(address, "http://")) return 7;
    if (StartsWithNoCase(address, "https://")) return 8;
    return 0;
}

bool SafeCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Values up to 0x20 cover the control characters and the blank. The comparison is unsigned, so
    // bytes from 0x80 up pass.
    return u > 0x20 && u != 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' && c != '`';
}

std::string_view HostPart(std::string_view address) {
    const size_t scheme = WebSchemeLength(address);
    if (scheme == 0) return {};
    std::string_view rest = address.substr(scheme);
    // The port stays part of the host: "host:8080/x?y" gives "host:8080". Without a separator the
    // whole rest is the host.
    return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

bool IsUsableTileTemplate(std::string_view urlTemplate) {
    if (WebSchemeLength(urlTemplate) == 0 || HostPart(urlTemplate).empty()) return false;
    if (!std::all_of(urlTemplate.begin(), urlTemplate.end(), SafeCharacter)) return false;
    bool x = false, y = false, z = false;
    for (size_t open = urlTemplate.find('{'); open != std::string_view::npos; open = urlTemplate.find('{', open + 1)) {
        // A brace must open one of the five known three-character names, so "{-y}" is cut to "{-y"
        // and refuses the whole template, as does a lone brace at the end.
        const std::string_view name = urlTemplate.substr(open, 3);
        if (name == "{x}")
            x = true;
        else if (name == "{y}")
            y = true;
        else if (name == "{z}")
            z = true;
        else if (name != "{s}" && name != "{r}")
            return false;
    }
    return x && y && z;
}

MapTileSource TileSourceFor(int page, std::string_view configured) {
    const bool china = page == kChinaMapPage;
    const std::string_view builtIn = china ? kChinaTileServer : kWorldTileServer;
    // Naming the built-in server explicitly keeps its own credit instead of the generic host line.
    if (configured.empty() || configured == builtIn)
        return {std::string(builtIn), china ? "\u00A9 AutoNavi" : "\u00A9 OpenStreetMap contributors"};
    if (!IsUsableTileTemplate(configured)) return {};
    return {std::string(configured), "Tiles: " + std::string(HostPart(configured))};
}

MapTileSource ReadMapTileSource(const SettingsFile& settings, int page) {
    return TileSourceFor(page, settings.Read(page == kChinaMapPage ? kMapChinaTileServerKey : kMapTileServerKey));
}

std::string SiteOf(std::string_view address) {
    const std::string_view host = HostPart(address);
    if (host.empty() || !std::all_of(address.begin(), address.end(), SafeCharacter)) return {};
    std::string site(address.substr(0, WebSchemeLength(address)));
    // Just the first {s} is replaced, and the 3 skips its three characters: "{s}.tiles" becomes
    // "a.tiles".
    if (const size_t letter = host.find("{s}"); letter != std::string_view::npos) {
        site.append(host.substr(0, letter)).append("a").append(host.substr(letter + 3));
    } else {
        site.append(host);
    }
    return site.append("/");
}

std::string ReadMapSite(const SettingsFile& settings, int page) {
    const std::string site = settings.Read(kMapSiteKey);
    // The configured address is returned in full; SiteOf serves here merely as the test that it is
    // usable.
    if (!SiteOf(site).empty()) return site;
    return SiteOf(ReadMapTileSource(settings, page).urlTemplate);
}

StringId MapSiteMessage(MapSiteStatus status) {
    switch (status) {
    case MapSiteStatus::kNotConnected:
        return kTextGpsNetworkError;
    case MapSiteStatus::kLinkFailure:
        return kTextGoogleMapLinkFailure;
    case MapSiteStatus::kOnLine:
        break;
    }
    return 0;
}
