/*
 * Writes errors, notes and JSON to their streams, with the subcommand name stored once by
 * SetCommandName and read by each later Fail.
 */
#include "cli/Console.h"

#include "frontend/ResultMessages.h"

#include <cstdio>

namespace {

// The local static is built on first use, so it does not depend on the order of static
// initialization.
std::string& CommandName() {
    static std::string name;
    return name;
}

}  // namespace

void SetCommandName(const std::string& name) { CommandName() = name; }

int Fail(const std::string& what, const std::string& hint, int code) {
    const std::string& command = CommandName();
    std::fprintf(stderr, "orbplayer-cli%s%s: %s\n", command.empty() ? "" : " ", command.c_str(), what.c_str());
    // The hint, indented under the error line, paragraph breaks kept.
    size_t at = 0;
    while (at < hint.size()) {
        size_t end = hint.find('\n', at);
        if (end == std::string::npos) end = hint.size();
        const std::string line = hint.substr(at, end - at);
        if (line.empty())
            std::fputc('\n', stderr);
        else
            std::fprintf(stderr, "  %s\n", line.c_str());
        // Stepping over the line break means "a\n" ends without an extra blank line, while
        // "a\n\nb" keeps its empty one.
        at = end + 1;
    }
    return code;
}

void Note(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::string CatalogueText(StringId id, const std::string& cardPath) {
    return FormatMessageText(LoadLangString(id), {cardPath});
}

void PrintJson(const Json& value) {
    std::fputs(value.Dump().c_str(), stdout);
    std::fflush(stdout);
}
