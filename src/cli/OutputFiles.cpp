#include "cli/OutputFiles.h"

#include "cli/Console.h"
#include "cli/Prompts.h"

#include <filesystem>

std::optional<std::string> OutputFolder(const std::string& given) {
    std::error_code error;
    std::filesystem::create_directories(given, error);
    if (!std::filesystem::is_directory(given, error)) {
        Fail("cannot use " + given + " as the output folder", "give a folder that exists or can be made");
        return std::nullopt;
    }
    return std::filesystem::absolute(given).lexically_normal().string();
}

int MayReplace(const std::string& file, bool assumeYes) {
    std::error_code error;
    if (std::filesystem::exists(file, error) &&
        !Confirm(CatalogueText(kTextAskOverwrite) + " (" + file + ")", assumeYes))
        return Fail("not confirmed; " + file + " was left as it was", "give --yes to overwrite it", kExitNotConfirmed);
    return kExitOk;
}
