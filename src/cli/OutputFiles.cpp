/*
 * Prepares a command's output before it writes: OutputFolder makes and resolves the folder,
 * MayReplace asks once for a whole set of files. Both report their own failures, so a caller just
 * has to stop.
 */
#include "cli/OutputFiles.h"

#include "cli/Console.h"
#include "cli/Prompts.h"

#include <filesystem>

std::optional<std::string> OutputFolder(const std::string& given) {
    std::error_code error;
    std::filesystem::create_directories(given, error);
    if (error || !std::filesystem::is_directory(given, error)) {
        const std::string why = error ? ": " + error.message() : ": it is not a folder";
        Fail("cannot use " + given + " as the output folder" + why, "give a folder that exists or can be made");
        return std::nullopt;
    }
    // A relative name is resolved against the current folder and tidied: "out/../cards" in /work
    // becomes /work/cards.
    return std::filesystem::absolute(given).lexically_normal().string();
}

int MayReplace(const std::vector<std::string>& files, bool assumeYes) {
    std::vector<std::string> existing;
    std::error_code error;
    for (const std::string& file : files)
        if (std::filesystem::exists(file, error)) existing.push_back(file);
    if (existing.empty()) return kExitOk;
    // Names the first existing file and counts the others: three existing files give "a.avi and 2
    // more".
    const std::string named =
        existing.front() + (existing.size() > 1 ? " and " + std::to_string(existing.size() - 1) + " more" : "");
    if (Confirm(CatalogueText(kTextAskOverwrite) + " (" + named + ")", assumeYes)) return kExitOk;
    return Fail("not confirmed; " + named + " was left as it was, nothing was written", "give --yes to overwrite",
                kExitNotConfirmed);
}
