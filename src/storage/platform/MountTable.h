// MountTable: the mounted file systems as /proc/self/mounts lists them.
//
// Each line of the table is "source mount-point type options dump pass";
// the kernel writes blanks, tabs, new lines and back-slashes inside the
// first two fields as octal escapes (\040, \011, \012, \134), which are
// decoded here. Lines with fewer than three fields are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    std::string source;      // what is mounted, for block devices its /dev path
    std::string mountPoint;  // where it is mounted
    std::string type;        // file-system type
};

// Parses the text of a mount table.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Reads and parses the mount table file at `path`; an unreadable file gives
// an empty table.
std::vector<MountEntry> ReadMountTable(const std::string& path);
