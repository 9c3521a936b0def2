// The settings file "Default_Folder.ini": where it lives and its keys.
//
// It lives beside the executable when that folder is writable (a program
// kept on a card or in a user folder carries its settings along), otherwise
// in $XDG_CONFIG_HOME/orbplayer/ (by default ~/.config/orbplayer/). The file
// is a Windows profile file (see ProfileFile.h), so it can be shared with
// the Windows edition of the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/ProfileFile.h"

inline constexpr std::string_view kSettingsFileName = "Default_Folder.ini";

struct SettingKey {
    std::string_view section;
    std::string_view key;
};

// "1" map window open at start, "0" closed.
inline constexpr SettingKey kMapEnableKey{"GoogleMap", "Enable"};
// "0" Google map page, "1" China map page.
inline constexpr SettingKey kMapSelectKey{"GoogleMap", "Select"};
// Integer; non-zero shows GPS information in the map window.
inline constexpr SettingKey kMapShowInfoKey{"GoogleMap", "ShowInfo"};
// The map pages' tile servers (Leaflet URL templates with {z}, {x}, {y}
// and optionally {s}): the world page's, and the mainland-China page's
// (tiles drawn in GCJ-02 coordinates). Empty: the built-in server.
inline constexpr SettingKey kMapTileServerKey{"GoogleMap", "TileServer"};
inline constexpr SettingKey kMapChinaTileServerKey{"GoogleMap", "ChinaTileServer"};
// The address the on-line check asks before the map window opens. Empty:
// the selected page's tile server.
inline constexpr SettingKey kMapSiteKey{"GoogleMap", "Site"};
// "1" G-sensor window open at start, "0" closed.
inline constexpr SettingKey kGsensorEnableKey{"GSensor", "Enable"};
// The backup folder, stored with a trailing "/".
inline constexpr SettingKey kBackupFolderKey{"FolderPath", "Path"};
// The user-interface LANGID in decimal, or "NULL" for the user's default.
inline constexpr SettingKey kLanguageIdKey{"System", "LanguageID"};

// The settings file for a program in `programFolder`: beside it when the
// folder is writable, otherwise in $XDG_CONFIG_HOME/orbplayer/ (an absolute
// XDG_CONFIG_HOME only) or ~/.config/orbplayer/.
std::filesystem::path SettingsFileLocation(const std::filesystem::path& programFolder);

// SettingsFileLocation for the folder of the running executable.
std::filesystem::path DefaultSettingsFilePath();

// Reads and writes the keys of one settings file; every call reads or
// rewrites the file, as the Windows profile functions do.
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& Path() const { return path_; }
    bool Exists() const;

    std::string Read(SettingKey key, std::string_view defaultValue = {}) const {
        return ReadProfileString(path_, key.section, key.key, defaultValue);
    }
    int ReadInt(SettingKey key, int defaultValue) const {
        return ReadProfileInt(path_, key.section, key.key, defaultValue);
    }
    bool Write(SettingKey key, std::string_view value) const {
        return WriteProfileString(path_, key.section, key.key, value);
    }

private:
    std::filesystem::path path_;
};

// `folder` with a trailing "/" added when it is not empty and lacks one.
std::string WithTrailingSeparator(std::string folder);
