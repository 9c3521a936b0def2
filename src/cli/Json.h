// A JSON value for the tool's --json output: built in memory, written with
// Dump. Objects keep their keys in the order they were added, so the output
// reads like the documentation. Strings are written as given (the tool only
// hands in UTF-8) with quotes, backslashes and control characters escaped.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() : value_(nullptr) {}
    Json(std::nullptr_t) : value_(nullptr) {}
    Json(bool value) : value_(value) {}
    template <class Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
    Json(Integer value) : value_(static_cast<int64_t>(value)) {}
    Json(double value) : value_(value) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(const char* value) : value_(std::string(value)) {}
    Json(Array value) : value_(std::move(value)) {}
    Json(Object value) : value_(std::move(value)) {}

    // Two-space indented text with a final line break.
    std::string Dump() const;

private:
    void Write(std::string& out, int depth) const;

    std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object> value_;
};
