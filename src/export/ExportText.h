// Small text pieces of the exported files: numbers written the same way
// whatever the user's locale, and CSV fields.
#pragma once

#include <string>
#include <string_view>

// `value` with `digits` decimals ("121.565300"), always with a point.
std::string FixedText(double value, int digits);

// A CSV field (RFC 4180): as it is, or in double quotes (inner quotes
// doubled) when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);
