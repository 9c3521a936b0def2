#include "cli/Console.h"

#include "frontend/ResultMessages.h"

#include <cstdio>

namespace {

std::string& CommandName() {
    static std::string name;
    return name;
}

}  // namespace

void SetCommandName(const std::string& name) { CommandName() = name; }

int Fail(const std::string& what, const std::string& hint, int code) {
    const std::string& command = CommandName();
    std::fprintf(stderr, "orbplayer-cli%s%s: %s\n", command.empty() ? "" : " ", command.c_str(), what.c_str());
    if (!hint.empty()) std::fprintf(stderr, "  %s\n", hint.c_str());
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
