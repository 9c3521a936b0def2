/*
 * Lets tests hand a card slot to command-line programs: cutSlot() writes it to a file, quoted()
 * turns the path into one shell word, and run() executes the command and collects its output.
 */
#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace mkcard::test {

std::string quoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult run(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // -1 also covers a shell that did not exit normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void cutSlot(Card& card, int slot, uint64_t length, const std::string& path) {
    ImageFile out = ImageFile::create(path, length);
    const uint64_t base = card.slotOffset(slot);
    // Only ranges holding data are copied, so the gaps stay sparse. Ranges are in image offsets,
    // hence the subtraction of base.
    for (const auto& [at, size] : card.image().dataRanges(base, length))
        out.write(at - base, card.image().read(at, static_cast<size_t>(size)));
}

}  // namespace mkcard::test
