// Conversions between the text encodings of files the program reads and
// writes. Inside the program every text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True when `text` is well-formed UTF-8 of Unicode code points (none past
// U+10FFFF, no surrogates).
bool IsValidUtf8(std::string_view text);

// Decodes the bytes of a text file: UTF-16LE or UTF-16BE with byte-order
// mark, UTF-8 with or without mark, otherwise the 8-bit Windows-1252 code
// page of Western Windows systems. Sequences that are invalid in the detected
// encoding become U+FFFD, so a damaged file still yields its readable lines.
std::string DecodeTextFile(std::string_view bytes);

// Encodes UTF-8 `text` as UTF-16LE with byte-order mark; nullopt when `text`
// is not valid UTF-8.
std::optional<std::string> EncodeUtf16LEWithBom(std::string_view text);
