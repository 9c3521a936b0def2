#include "storage/platform/CardAccess.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The data folder relative to the folder of the installed programs; the
// build sets it from the install layout.
#ifndef ORB_DATA_FROM_PROGRAM
#define ORB_DATA_FROM_PROGRAM "../share/orbplayer"
#endif

namespace fs = std::filesystem;

namespace {

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->gr_name;
}

bool ProcessHoldsGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The user's login name and whether a new login of the user holds `gid`
// (the user's own group or a group the database lists the user in).
void LoginGroups(gid_t gid, CardAccessFacts& access) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return;
    access.user = found->pw_name;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return;
    }
    groups.resize(static_cast<size_t>(count));
    access.inGroupAtLogin = std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

fs::path ProgramDataFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (executable.parent_path() / ORB_DATA_FROM_PROGRAM).lexically_normal();
}

CardAccessFacts InspectCardAccess(const std::string& devicePath, const CardAccessPaths& paths) {
    CardAccessFacts access;
    struct stat status {};
    if (::stat(devicePath.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
        access.blockDevice = true;
        access.group = GroupName(status.st_gid);
        access.groupMayWrite = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        access.inGroupNow = ProcessHoldsGroup(status.st_gid);
        LoginGroups(status.st_gid, access);
    }
    if (!paths.ruleFolder.empty() && IsFile(paths.ruleFolder / kCardReaderRuleName))
        access.rule = paths.ruleFolder / kCardReaderRuleName;
    access.ruleInstalled = std::any_of(paths.udevRuleFolders.begin(), paths.udevRuleFolders.end(),
                                       [](const fs::path& folder) { return IsFile(folder / kCardReaderRuleName); });
    return access;
}
