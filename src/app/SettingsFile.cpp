/*
 * Works out the path of the settings file from the executable's folder, its write permission and
 * the environment; the contents are left to the profile functions.
 */
#include "app/SettingsFile.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// pw_dir points into `buffer`, so it is copied into the returned path before the buffer goes away.
std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result) {
        return result->pw_dir;
    }
    return "/";
}

}  // namespace

std::filesystem::path SettingsFileLocation(const std::filesystem::path& programFolder) {
    if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder / kSettingsFileName;
    }
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        config = HomeFolder() / ".config";
    }
    return config / "orbplayer" / kSettingsFileName;
}

std::filesystem::path DefaultSettingsFilePath() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the empty folder makes SettingsFileLocation go straight to the
    // configuration folder.
    return SettingsFileLocation(ec ? std::filesystem::path() : executable.parent_path());
}

bool SettingsFile::Exists() const {
    std::error_code ec;
    return std::filesystem::exists(path_, ec);
}

// Empty stays empty, since adding "/" would turn "no folder" into the root folder.
std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
