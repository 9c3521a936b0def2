/*
 * Turns a tree of values into indented text by recursion. Dump starts Write at depth 0 with an
 * empty string, and Write picks its branch by the alternative the variant holds. Arrays and
 * objects call Write on their elements one level deeper, and all of them append to that same
 * string, so the text grows in document order.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

void WriteString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character
            // would be negative there, pass as less than 0x20 and be escaped one by one.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void WriteDouble(std::string& out, double value) {
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[32];
    // Gives the shortest digits that read back as the same double, whatever the locale: 0.1 stays
    // 0.1. No terminating zero is written, hence the append up to result.ptr.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void Indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

std::string Json::Dump() const {
    std::string out;
    Write(out, 0);
    return out + "\n";
}

void Json::Write(std::string& out, int depth) const {
    if (std::holds_alternative<std::nullptr_t>(value_)) {
        out += "null";
    } else if (auto* flag = std::get_if<bool>(&value_)) {
        out += *flag ? "true" : "false";
    } else if (auto* integer = std::get_if<int64_t>(&value_)) {
        out += std::to_string(*integer);
    } else if (auto* real = std::get_if<double>(&value_)) {
        WriteDouble(out, *real);
    } else if (auto* text = std::get_if<std::string>(&value_)) {
        WriteString(out, *text);
    } else if (auto* array = std::get_if<Array>(&value_)) {
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < array->size(); ++i) {
            if (i != 0) out += ',';
            Indent(out, depth + 1);
            (*array)[i].Write(out, depth + 1);
        }
        Indent(out, depth);
        out += ']';
    } else {
        const Object& object = std::get<Object>(value_);
        if (object.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < object.size(); ++i) {
            if (i != 0) out += ',';
            Indent(out, depth + 1);
            WriteString(out, object[i].first);
            out += ": ";
            object[i].second.Write(out, depth + 1);
        }
        Indent(out, depth);
        out += '}';
    }
}
