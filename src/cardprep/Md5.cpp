/*
 * Turns a UTF-8 password into the byte forms whose MD5 the card uses. DecodePasswordText yields
 * code points, To8BitCodePage or ToUtf16LE turns these into bytes, and Md5HexOf hashes them;
 * Md5Hex skips the text steps and hashes raw bytes. Bad input text never fails, since undecodable
 * bytes become U+FFFD; a nullopt comes from libcrypto alone.
 */
#include "cardprep/Md5.h"

#include "app/DebugPrint.h"
#include "storage/CardLayout.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <iconv.h>
#include <memory>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for; the
// five bytes the code page leaves undefined stand for themselves.
constexpr std::array<char32_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Lets unique_ptr free the context on every return path of Md5HexOf, the failing ones included.
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::optional<std::string> Md5HexOf(const void* data, size_t size) {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    if (!context) {
        DebugPrint("Cmd5Capi - Error acquiring context\n");
        return std::nullopt;
    }
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        DebugPrint("Cmd5Capi - Error creating hash\n");
        return std::nullopt;
    }
    if (EVP_DigestUpdate(context.get(), data, size) != 1) {
        DebugPrint("Cmd5Capi - Error hashing data\n");
        return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        DebugPrint("Cmd5Capi - Error getting hash param\n");
        return std::nullopt;
    }
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminating zero. MD5 yields 16 bytes, hence 32 characters.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// An iconv conversion from UTF-8 to UTF-32LE, closed when it ends.
class Utf8Decoder {
public:
    // The byte order is named explicitly so that iconv writes no byte order mark and the bytes
    // suit ReadLe32 in DecodeOne.
    Utf8Decoder() : handle_(iconv_open("UTF-32LE", "UTF-8")) {}
    ~Utf8Decoder() {
        if (IsOpen()) iconv_close(handle_);
    }
    // The handle has one owner; a copy would close it a second time.
    Utf8Decoder(const Utf8Decoder&) = delete;
    Utf8Decoder& operator=(const Utf8Decoder&) = delete;

    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Decodes the character at `in`; false (nothing consumed) for an
    // invalid or incomplete sequence.
    bool DecodeOne(char*& in, size_t& inLeft, char32_t& character) {
        // Room for exactly one UTF-32 character, which makes iconv stop after each and advance
        // `in` and `inLeft` past just that one.
        std::array<char, 4> out{};
        char* outPointer = out.data();
        size_t outLeft = out.size();
        // A full output buffer (E2BIG) after one character is the normal case.
        iconv(handle_, &in, &inLeft, &outPointer, &outLeft);
        // The space left tells the outcome, not iconv's result, which is also an error for a full
        // buffer. The call without buffers returns the converter to its initial state, so the next
        // attempt starts afresh.
        if (outLeft != 0) {
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            return false;
        }
        character = static_cast<char32_t>(ReadLe32(std::span(reinterpret_cast<const uint8_t*>(out.data()), 4), 0));
        return true;
    }

private:
    iconv_t handle_;
};

}  // namespace

std::optional<std::string> Md5Hex(std::span<const uint8_t> bytes) { return Md5HexOf(bytes.data(), bytes.size()); }

std::u32string DecodePasswordText(std::string_view utf8) {
    Utf8Decoder decoder;
    std::u32string text;
    // iconv takes a pointer to non-const input, so it works on a copy.
    std::string input(utf8);
    char* in = input.data();
    size_t inLeft = input.size();
    // Each pass consumes at least one byte, so the loop ends for any input. The bytes 61 FF 62
    // give 'a', U+FFFD, 'b'.
    while (inLeft > 0) {
        char32_t character = 0;
        if (decoder.IsOpen() && decoder.DecodeOne(in, inLeft, character)) {
            text += character;
            continue;
        }
        // A byte that starts no valid character is one replacement
        // character; without a decoder so is every byte above 0x7F.
        const auto byte = static_cast<uint8_t>(*in);
        text += !decoder.IsOpen() && byte < 0x80 ? char32_t{byte} : kReplacementCharacter;
        ++in;
        --inLeft;
    }
    return text;
}

// U+20AC is entry 0 of the table and becomes byte 0x80; U+0178 is entry 31 and becomes 0x9F.
// U+0080 is not in the table and becomes '?', as does U+FFFD.
std::string To8BitCodePage(std::u32string_view text) {
    std::string bytes;
    for (char32_t character : text) {
        char byte = '?';
        if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
            byte = static_cast<char>(character);
        } else {
            for (size_t i = 0; i < kWindows1252High.size(); ++i) {
                if (kWindows1252High[i] == character) byte = static_cast<char>(0x80 + i);
            }
        }
        bytes += byte;
    }
    return bytes;
}

std::string ToUtf16LE(std::u32string_view text) {
    std::string bytes;
    auto unit = [&bytes](uint32_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
    };
    for (char32_t character : text) {
        if (character >= 0x10000) {
            // Surrogate pair: U+1F600 gives offset 0xF600, so the units are 0xD800 + 0x3D = 0xD83D
            // and 0xDC00 + 0x200 = 0xDE00.
            const uint32_t offset = static_cast<uint32_t>(character) - 0x10000;
            unit(0xD800 + (offset >> 10));
            unit(0xDC00 + (offset & 0x3FF));
        } else {
            unit(character);
        }
    }
    return bytes;
}

std::optional<std::string> Cmd5Capi::Digest8Bit(std::string_view password) {
    const std::string bytes = To8BitCodePage(DecodePasswordText(password));
    return Md5HexOf(bytes.data(), bytes.size());
}

std::optional<std::string> Cmd5Capi::DigestUtf16Prefix(std::string_view password) {
    const std::string utf16 = ToUtf16LE(DecodePasswordText(password));
    // n bytes, n = the number of UTF-16 code units.
    return Md5HexOf(utf16.data(), utf16.size() / 2);
}
