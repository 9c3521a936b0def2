/*
 * Turns values into text pieces without shared state: std::to_chars gives the locale-free digits,
 * and a field such as a"b comes out as "a""b".
 */
#include "export/ExportText.h"

#include <charconv>

std::string FixedText(double value, int digits) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, result.ptr);
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}
