/*
 * Treats a profile file as a list of UTF-8 lines and works on it one key at a time. A read loads
 * the whole file, has it decoded and split into a ProfileDocument, and scans for the first
 * matching section and key. A write makes the same document, changes or inserts a single line,
 * encodes all lines again and swaps the result in by renaming a temporary file. No document is
 * kept between calls, so each read or write starts from what is on disk.
 */
#include "app/ProfileFile.h"

#include "app/DebugPrint.h"
#include "app/TextEncoding.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into `text`, so it lives only as long as the line it came from. Text made
// of blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Folds only A-Z, whatever the locale; the bytes of a non-ASCII UTF-8 letter must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The section name of a "[Name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view text = Trim(line);
    if (!text.starts_with('[')) return std::nullopt;
    text.remove_prefix(1);
    // Without a "]" find gives npos and the rest of the line is the name, so "[Map" and "[ Map ]
    // x" both name the section "Map".
    return Trim(text.substr(0, text.find(']')));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and value of a "Key=Value" line, or nullopt for any other line.
std::optional<KeyLine> SplitKeyLine(std::string_view line) {
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view value = Trim(line.substr(equals + 1));
    // The size check keeps a lone quote from counting as both ends of a pair. Blanks inside the
    // quotes survive, because trimming was done before the quotes come off.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return KeyLine{Trim(line.substr(0, equals)), value};
}

// A line end closes a line rather than opening another: "a\r\n" gives one line, not two, so
// rewriting a file does not add an empty line at its end each time.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CRLF is skipped as one line end; taken as two it would put an empty line after every
        // line of a Windows file.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::string SectionLine(std::string_view name) {
    std::string line(1, '[');
    line.append(name);
    line += ']';
    return line;
}

std::string KeyLineText(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line.append(value);
    return line;
}

// A line break inside a stored text would be read back as the start of another line, which could
// even pass for a section header.
bool FitsOnOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

// Loops because write may take only part of the bytes. An interrupted call is repeated, and a
// result of 0 counts as failure so that the loop cannot spin forever.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Writes `bytes` to a new file in the folder of `target`, flushes it to the
// disk and renames it over `target`. An existing target keeps its permission
// bits; a new one gets 0666 less the umask.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    // Takes the error number as an argument because errno may have changed by the time the message
    // is printed.
    auto fail = [&target](const char* step, int error) {
        DebugPrint("WriteProfileString: cannot %s %s: %s\n", step, target.c_str(), std::strerror(error));
        return false;
    };
    std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail("create the folder of", ec.value());
    }

    static std::atomic<unsigned> counter{0};
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process ID keeps programs apart, the counter keeps threads apart, and O_EXCL makes open fail
    // rather than reuse a file that already exists.
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail("create a temporary file beside", errno);

    struct stat old {};
    // The order matters: permission bits first, then the data, then fsync, so the rename below
    // never puts a name on data that has not been flushed. When stat finds no target, the mode
    // given by open stays. The mask 07777 drops the file type bits from st_mode.
    bool ok = (::stat(target.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, bytes) &&
              ::fsync(fd) == 0;
    // Saved before close can overwrite errno; the value has a meaning only when `ok` is false.
    int error = errno;
    // close can still report a write error. Its error is recorded only when no earlier step
    // failed, so the first cause is the one logged.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // Whichever step failed, the temporary file is removed and the old target has not been
    // touched.
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail("write", error);
    }
    return true;
}

// The file to write for `path`: the final target when `path` is a symbolic link.
std::filesystem::path WriteTarget(const std::filesystem::path& path) {
    // Renaming over a symbolic link would replace the link itself with a plain file, so the path
    // is resolved first. If that fails, the path is used as given.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target;
}

}  // namespace

// Decoding comes before splitting because in UTF-16 a byte equal to CR or LF can be half of
// another character.
ProfileDocument ProfileDocument::FromBytes(std::string_view bytes) {
    ProfileDocument document;
    document.lines_ = SplitLines(DecodeTextFile(bytes));
    return document;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section, std::string_view key) const {
    bool inSection = false;
    bool sectionSeen = false;
    for (const std::string& line : lines_) {
        if (std::optional<std::string_view> name = SectionName(line)) {
            // The next header ends the search, even one that repeats the same name; a key found
            // only in a second copy of the section counts as missing.
            if (inSection) return std::nullopt;
            inSection = !sectionSeen && EqualsIgnoringCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        std::optional<KeyLine> entry = SplitKeyLine(line);
        // A commented-out line such as ";Enable=1" needs no special case: its key is ";Enable",
        // which does not match "Enable".
        if (entry && EqualsIgnoringCase(entry->key, key)) return std::string(entry->value);
    }
    return std::nullopt;
}

bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // All checks come before the first change to lines_. A "]" in the section would cut the name
    // short on reading ("a]b" reads as "a"), and a "=" in the key would move the split into the
    // key.
    if (Trim(section).empty() || Trim(key).empty() || !FitsOnOneLine(section) || !FitsOnOneLine(key) ||
        !FitsOnOneLine(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos) {
        return false;
    }
    // lines_.size() stands for "section not found".
    size_t sectionLine = lines_.size();
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::optional<std::string_view> name = SectionName(lines_[i]);
        if (name && EqualsIgnoringCase(*name, section)) {
            sectionLine = i;
            break;
        }
    }
    if (sectionLine == lines_.size()) {
        lines_.push_back(SectionLine(section));
        lines_.push_back(KeyLineText(key, value));
        return true;
    }
    // insertAt moves past each non-blank line of the section, so a new key lands before the blank
    // lines that separate it from the next one. With "[A]", "x=1", "" and "[B]" at 0 to 3, it ends
    // at 2.
    size_t insertAt = sectionLine + 1;
    for (size_t i = sectionLine + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        std::optional<KeyLine> entry = SplitKeyLine(lines_[i]);
        if (entry && EqualsIgnoringCase(entry->key, key)) {
            // Keeps the key as the file spells it. entry->key points into the line being replaced,
            // which works because KeyLineText builds the new string before the assignment.
            lines_[i] = KeyLineText(entry->key, value);
            return true;
        }
        if (!Trim(lines_[i]).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), KeyLineText(key, value));
    return true;
}

// Lines from FromBytes are already UTF-8, so an invalid one can only have come in through Set.
std::optional<std::string> ProfileDocument::ToBytes() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return EncodeUtf16LEWithBom(text);
}

std::string ReadProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) return std::string(defaultValue);
    // The default stands in for a missing key only; "Key=" gives the empty string.
    return ProfileDocument::FromBytes(*bytes).Get(section, key).value_or(std::string(defaultValue));
}

int ReadProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
                   int defaultValue) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) return defaultValue;
    std::optional<std::string> text = ProfileDocument::FromBytes(*bytes).Get(section, key);
    if (!text) return defaultValue;
    long long value = 0;
    // "12ab" gives 12, and an empty value gives 0, not the default. Capping at INT_MAX after each
    // digit keeps the next multiplication within long long, however many digits follow.
    for (char c : *text) {
        if (c < '0' || c > '9') break;
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    // Resolved once, so that the file read below and the file replaced at the end are the same.
    std::filesystem::path target = WriteTarget(path);
    ProfileDocument document;
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        std::optional<std::string> bytes = ReadWholeFile(target);
        // Going on with an empty document here would replace all the other settings with this
        // single key.
        if (!bytes) {
            DebugPrint("WriteProfileString: cannot read %s\n", target.c_str());
            return false;
        }
        document = ProfileDocument::FromBytes(*bytes);
    }
    if (!document.Set(section, key, value)) {
        // The names are views without a terminating null, so their lengths are passed along.
        DebugPrint("WriteProfileString: [%.*s] %.*s=%s cannot be stored on one line\n",
                   static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()), key.data(),
                   std::string(value).c_str());
        return false;
    }
    std::optional<std::string> bytes = document.ToBytes();
    if (!bytes) {
        DebugPrint("WriteProfileString: [%.*s] %.*s: the value is not valid UTF-8\n", static_cast<int>(section.size()),
                   section.data(), static_cast<int>(key.size()), key.data());
        return false;
    }
    return ReplaceFileAtomically(target, *bytes);
}
