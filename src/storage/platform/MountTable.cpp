/*
 * Turns mount-table text into a list of entries that own their strings. Reading a file hands its
 * whole content to the parser, which cuts it into lines, splits a line at blanks and tabs and only
 * then decodes the octal escapes, so that a decoded blank cannot split a field in two.
 */
#include "storage/platform/MountTable.h"

#include <fstream>
#include <sstream>

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

std::string DecodeField(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
            IsOctalDigit(field[i + 3])) {
            // For \040 this is 0*64 + 4*8 + 0 = 32, a blank; the mask below brings larger values
            // such as \777 down to one byte.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            decoded.push_back(static_cast<char>(value & 0xFF));
            i += 3;
        } else {
            decoded.push_back(field[i]);
        }
    }
    return decoded;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        if (fields.size() >= 3) {
            entries.push_back({DecodeField(fields[0]), DecodeField(fields[1]), DecodeField(fields[2])});
        }
        // When the last line has no new line, end is text.size(), so start moves past it and the
        // loop stops.
        start = end + 1;
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountTable(text.str());
}
