/*
 * Converts file bytes to the UTF-8 used inside the program, and back to UTF-16LE, through iconv.
 * Decoding is lenient: the byte-order mark or the validity of the bytes picks the encoding, and
 * what cannot be read becomes a replacement character. Checking and encoding are strict and refuse
 * the whole text at the first bad sequence. Both ways share Converter::Run, where a
 * replacementUnit of 0 selects the strict one.
 */
#include "app/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementUtf16LE = "\xFD\xFF";

// An iconv conversion descriptor that closes itself.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `input`. An invalid or truncated sequence either ends
    // the conversion (replacementUnit 0: returns nullopt) or is replaced by
    // `replacement` and skipped `replacementUnit` bytes at a time.
    std::optional<std::string> Run(std::string_view input, size_t replacementUnit, std::string_view replacement) {
        if (!valid()) return std::nullopt;
        std::string output;
        char buffer[4096];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
            // Saved at once, because append may allocate and change errno.
            int error = errno;
            output.append(buffer, out);
            if (result != static_cast<size_t>(-1)) continue;
            // The buffer is full, not the input bad: iconv has already moved `in` forward, so the
            // next round continues from there.
            if (error == E2BIG) continue;
            if (replacementUnit == 0) return std::nullopt;
            output.append(replacement);
            // Limited to what is left: a UTF-16 text with an odd length ends in a single byte, and
            // skipping 2 would run past the input.
            size_t skip = std::min(replacementUnit, inLeft);
            in += skip;
            inLeft -= skip;
            // Puts the descriptor back into its initial state before conversion resumes behind the
            // gap.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return output;
    }

private:
    iconv_t cd_;
};

std::string DecodeWithReplacement(std::string_view bytes, const char* encoding, size_t unit) {
    Converter converter("UTF-8", encoding);
    return converter.Run(bytes, unit, kReplacementUtf8).value_or(std::string());
}

}  // namespace

// UTF-8 is read through UTF-16: glibc's UTF-8 reader also takes sequences
// for code points past U+10FFFF, which no UTF-16 file can hold.
bool IsValidUtf8(std::string_view text) {
    Converter converter("UTF-16LE", "UTF-8");
    return converter.Run(text, 0, {}).has_value();
}

std::string DecodeTextFile(std::string_view bytes) {
    if (bytes.starts_with(kUtf16LEBom)) {
        return DecodeWithReplacement(bytes.substr(kUtf16LEBom.size()), "UTF-16LE", 2);
    }
    if (bytes.starts_with(kUtf16BEBom)) {
        return DecodeWithReplacement(bytes.substr(kUtf16BEBom.size()), "UTF-16BE", 2);
    }
    if (bytes.starts_with(kUtf8Bom)) {
        Converter toUtf16("UTF-16LE", "UTF-8");
        // The replacement is appended to the output as it is, so it must be in the output
        // encoding, here UTF-16LE. Skipping one byte at a time lets the reader pick up again at
        // the next valid UTF-8 sequence.
        const std::string utf16 = toUtf16.Run(bytes.substr(kUtf8Bom.size()), 1, kReplacementUtf16LE).value_or("");
        return DecodeWithReplacement(utf16, "UTF-16LE", 2);
    }
    // UTF-8 must be tried before the 8-bit fallback, which would turn each byte of a multi-byte
    // letter into a character of its own. "caf" followed by the byte E9 is not valid UTF-8 and so
    // is read as Windows-1252.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return DecodeWithReplacement(bytes, "WINDOWS-1252", 1);
}

std::optional<std::string> EncodeUtf16LEWithBom(std::string_view text) {
    Converter converter("UTF-16LE", "UTF-8");
    std::optional<std::string> encoded = converter.Run(text, 0, {});
    if (!encoded) return std::nullopt;
    return std::string(kUtf16LEBom) + *encoded;
}
