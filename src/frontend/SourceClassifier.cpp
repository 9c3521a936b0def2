/*
 * Sorts the names a user opens into a card or AVI material before anything is read from them.
 * ClassifySource sends a single name that NamesFileSource rejects to IdentifyCard and everything
 * else to ClassifyFiles. Each path returns one SourceClass, filled in on success or built by
 * Refused with kind left at kNone.
 */
#include "frontend/SourceClassifier.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace {

bool EndsWithAvi(const std::string& name) {
    // Without this test a shorter name would wrap the unsigned subtraction below and substr would
    // throw.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative char values other
    // than EOF.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".avi";
}

// `kind`: what the name was taken for (a card or files).
SourceClass Refused(OpenStatus status, SourceKind kind, const std::string& name, std::string detail = {}) {
    SourceClass refused;
    refused.refusal.status = status;
    refused.refusal.kind = kind;
    refused.refusal.step = OpenStep::kIdentify;
    refused.refusal.name = name;
    refused.refusal.detail = std::move(detail);
    return refused;
}

// Stops at the first bad name and drops the paths gathered so far. The caller must rule out an
// empty list, which would come back with kind kNone and no refusal filled in.
SourceClass ClassifyFiles(const std::vector<std::string>& names) {
    SourceClass files;
    for (const std::string& name : names) {
        std::error_code error;
        if (!std::filesystem::exists(name, error)) return Refused(OpenStatus::kNotFound, SourceKind::kAviFiles, name);
        if (std::filesystem::is_directory(name, error)) {
            if (names.size() != 1) return Refused(OpenStatus::kFolderAmongFiles, SourceKind::kAviFiles, name);
            files.kind = SourceKind::kFolder;
            // back() needs a non-empty name; an empty one has already failed the exists test
            // above.
            files.paths.push_back(name.back() == '/' ? name : name + "/");
        } else if (!EndsWithAvi(name)) {
            return Refused(OpenStatus::kNotAvi, SourceKind::kAviFiles, name);
        } else {
            files.kind = SourceKind::kAviFiles;
            files.paths.push_back(name);
        }
    }
    return files;
}

}  // namespace

bool NamesFileSource(const std::string& name) {
    std::error_code error;
    return EndsWithAvi(name) || std::filesystem::is_directory(name, error);
}

SourceClass IdentifyCard(const std::string& path, DeviceCatalogue& catalogue) {
    struct stat status {};
    // stat follows symbolic links, so a link to an image file is handled as a regular file.
    if (::stat(path.c_str(), &status) != 0) return Refused(OpenStatus::kNotFound, SourceKind::kCardDevice, path);
    SourceClass card;
    if (S_ISREG(status.st_mode)) {
        std::string error;
        const int number = catalogue.RegisterImage(path, &error);
        if (number < 0) return Refused(OpenStatus::kNotACard, SourceKind::kCardImage, path, error);
        card.card = catalogue.Entry(number);
        card.kind = SourceKind::kCardImage;
    } else if (auto resolved = catalogue.ResolveDrive(path)) {
        card.card = catalogue.Entry(resolved->diskNumber);
        card.kind = SourceKind::kCardDevice;
    }
    if (!card.card) return Refused(OpenStatus::kNotACard, SourceKind::kCardDevice, path);
    return card;
}

SourceClass ClassifySource(const std::vector<std::string>& names, DeviceCatalogue& catalogue) {
    if (names.empty()) return Refused(OpenStatus::kNotFound, SourceKind::kAviFiles, {});
    // A lone missing name is refused here as a card, unless it ends in ".avi", when ClassifyFiles
    // refuses it as a file.
    if (names.size() == 1 && !NamesFileSource(names[0])) return IdentifyCard(names[0], catalogue);
    return ClassifyFiles(names);
}
