/*
 * Picks the demo card command by testing which simulator program exists near the given folder, and
 * puts it as the argument into the hint text of the current language.
 */
#include "frontend/FirstRunHint.h"

#include "app/StringCatalogue.h"
#include "frontend/ResultMessages.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstalledSimulator = "orbplayer-mkcard";
constexpr const char* kDemoArguments = " demo ~/demo.orbcard";

bool IsProgram(const fs::path& path) {
    // The overload with an error code does not throw: a missing or unreadable path gives false, so
    // the search goes on to the next candidate.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string DemoCardCommand(const fs::path& programFolder) {
    if (!programFolder.empty()) {
        if (IsProgram(programFolder / kInstalledSimulator)) return std::string(kInstalledSimulator) + kDemoArguments;
        // The player of a build folder lies in <build>/src/gui.
        const fs::path built = (programFolder / "../../tools/mkcard/mkcard").lexically_normal();
        if (IsProgram(built)) return built.string() + kDemoArguments;
    }
    return std::string(kInstalledSimulator) + kDemoArguments;
}

std::string FirstRunHint(const fs::path& programFolder) {
    MessageContext context;
    context.argument = DemoCardCommand(programFolder);
    return FormatMessageText(LoadLangString(kTextFirstRunHint), context);
}
