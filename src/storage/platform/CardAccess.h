// CardAccess: what stands between the user and a card's device when
// opening it was refused (EACCES, EPERM), so that the program can say how to
// get access instead of only that it is missing.
//
// A card reader's block device belongs to root and the group "disk" (mode
// 0660 on Debian). Two ways give a user access, and the program never runs
// as root to get around them:
//   - the udev rule the program ships, not active until an administrator
//     copies it into /etc/udev/rules.d: it gives the user signed in at the
//     computer (the "uaccess" tag) the whole-card devices of SD card readers;
//   - membership of the device's group, which reads and writes every disk of
//     the computer and takes effect at the next login.
// InspectCardAccess gathers the facts the advice is made from; the words
// are the front end's (frontend/CardAccessAdvice.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The file name of the udev rule for SD card readers.
inline constexpr const char* kCardReaderRuleName = "70-orbplayer-card-readers.rules";

struct CardAccessFacts {
    bool blockDevice = false;     // false: a card image file (or nothing there)
    std::string group;            // the name of the device's group; empty when unknown
    bool groupMayWrite = false;   // the group may read and write the device
    bool inGroupNow = false;      // this process holds the group
    bool inGroupAtLogin = false;  // the user's next login holds it (the group database names the user)
    std::string user;             // the user's login name; empty when unknown
    std::filesystem::path rule;   // the rule file shipped with the program; empty when not found
    bool ruleInstalled = false;   // a rule of that name is among udev's rules
};

// The program's data folder as installed: <executable's folder>/../share/
// orbplayer (bin/ and share/ side by side). It does not exist while the
// program runs from its build folder.
std::filesystem::path ProgramDataFolder();

// Where InspectCardAccess looks; tests point it at folders of their own.
struct CardAccessPaths {
    // The folder the shipped rule file is in.
    std::filesystem::path ruleFolder = ProgramDataFolder();
    // The folders udev reads rules from.
    std::vector<std::filesystem::path> udevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                          "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                          "/lib/udev/rules.d"};
};

// The facts about `devicePath` for the user running the program.
CardAccessFacts InspectCardAccess(const std::string& devicePath, const CardAccessPaths& paths = {});
