// Md5: MD5 digests as 32 lowercase hexadecimal characters ("%02x" per byte),
// computed with libcrypto's EVP interface, and the card password digests.
//
// The card's settings sector stores a password as the digest text of
// Cmd5Capi::Digest8Bit. A password is accepted when either form matches:
//   Digest8Bit         MD5 of the password converted to the 8-bit code page
//                      (Windows-1252, one byte per character; a character the
//                      code page lacks becomes '?')
//   DigestUtf16Prefix  MD5 of the first n bytes of the password's UTF-16LE
//                      text, n = its number of UTF-16 code units
// Passwords arrive as UTF-8; a byte that is not part of valid UTF-8 counts
// as one character U+FFFD.
//
// When libcrypto fails, the digest is nullopt and the failure is logged with
// one of the texts "Error acquiring context", "Error creating hash",
// "Error hashing data" or "Error getting hash param". Passwords themselves
// are never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// MD5 of `bytes` as 32 lowercase hexadecimal characters.
std::optional<std::string> Md5Hex(std::span<const uint8_t> bytes);

class Cmd5Capi {
public:
    static std::optional<std::string> Digest8Bit(std::string_view password);
    static std::optional<std::string> DigestUtf16Prefix(std::string_view password);
};

// The password's characters: UTF-8 decoded to code points.
std::u32string DecodePasswordText(std::string_view utf8);

// The 8-bit code-page text of the characters (Windows-1252, '?' for the rest).
std::string To8BitCodePage(std::u32string_view text);

// The UTF-16LE bytes of the characters.
std::string ToUtf16LE(std::u32string_view text);
