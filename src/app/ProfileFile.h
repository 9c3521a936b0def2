// Windows-style profile files ("[Section]" lines followed by "Key=Value"
// lines), read and written the way the Windows private-profile functions do,
// so that a file made on Windows reads the same here and a file written here
// reads back on Windows.
//
// Reading: UTF-16 with byte-order mark, UTF-8 or 8-bit text; lines may end in
// CRLF, LF or CR. Section and key names compare case-insensitively (ASCII
// letters) and ignore surrounding blanks; a value loses its surrounding blanks
// and one pair of enclosing quotes. The first matching section and key win.
// A missing or unreadable file reads as empty, so every read gives its default.
//
// Writing: every other line of the file (unknown sections and keys, comments)
// is kept in place; a new key goes after the last line of its section, a new
// section at the end of the file. The file is written as UTF-16LE with
// byte-order mark and CRLF line ends, through a temporary file in the same
// folder that is renamed over the old one, so the settings file is always
// either the old or the new one in full. A symbolic link is written through
// to its target. The folder is created when it is missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text lines of a profile file, with lookups and changes by section/key.
class ProfileDocument {
public:
    ProfileDocument() = default;

    // Parses the bytes of a profile file in any of the encodings above.
    static ProfileDocument FromBytes(std::string_view bytes);

    // The value of `key` in `section`, or nullopt when there is no such key.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Sets `key` in `section` to `value`, adding the key or the section as
    // needed. Returns false (and changes nothing) when a name is empty or the
    // texts cannot be stored on one line: a line break anywhere, "]" in the
    // section name or "=" in the key.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // The file contents: UTF-16LE with byte-order mark and CRLF line ends.
    // nullopt when a line is not valid UTF-8.
    std::optional<std::string> ToBytes() const;

private:
    std::vector<std::string> lines_;  // UTF-8, without line ends
};

// The value of `key` in `section` of the profile file at `path`, or
// `defaultValue` when the file, the section or the key is missing.
std::string ReadProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue);

// The value read as an unsigned integer from its leading decimal digits
// (at most INT_MAX); `defaultValue` when the key is missing, 0 when the value
// does not start with a digit (so a negative value reads as 0).
int ReadProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key, int defaultValue);

// Stores `value` under `section`/`key` in the file at `path`, creating the
// file when it is missing. Returns false when the file cannot be written or
// the value cannot be stored (see ProfileDocument::Set); the cause is logged
// with DebugPrint and the file is left as it was.
bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value);
