/*
 * Saves a copy of the program in a temporary folder and later hands it to mcopy for the card.
 * Keep() has to succeed before CopyToCard() can do anything: kept_ is the link between them, and
 * an empty kept_ means there is nothing to copy. Failures are logged and returned as false, and
 * the destructor removes the folder.
 */
#include "cardprep/KeptProgram.h"

#include "app/DebugPrint.h"
#include "cardprep/ChildProcess.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultName = "ORBPlayer";
constexpr std::string_view kDeletedSuffix = " (deleted)";

// The program's file name: through the link of /proc/self/exe, without the
// mark the kernel adds when the file was replaced while running.
std::string ProgramName(const std::string& program) {
    std::error_code error;
    fs::path path = program;
    if (fs::is_symlink(path, error)) path = fs::read_symlink(path, error);
    std::string name = error ? std::string() : path.filename().string();
    // "ORBPlayer (deleted)" becomes "ORBPlayer". The strict size comparison keeps a name that
    // consists of the mark alone from becoming empty.
    if (name.size() > kDeletedSuffix.size() && name.ends_with(kDeletedSuffix)) {
        name.erase(name.size() - kDeletedSuffix.size());
    }
    return name.empty() ? kDefaultName : name;
}

}  // namespace

KeptProgram::KeptProgram(KeptProgramSource source) : source_(std::move(source)) {}

KeptProgram::~KeptProgram() {
    if (folder_.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool KeptProgram::Keep() {
    name_ = ProgramName(source_.program);
    std::string pattern = (fs::temp_directory_path() / "orbplayer-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        DebugPrint("KeptProgram::Keep() - no temporary folder for the program copy\n");
        return false;
    }
    // Set before the copy, so that the destructor also removes the folder when copying fails.
    folder_ = pattern;
    kept_ = folder_ / name_;
    std::error_code error;
    // Copies from the given path and not from the resolved link: /proc/self/exe still opens the
    // running file after its name was deleted or replaced.
    if (!fs::copy_file(source_.program, kept_, error)) {
        DebugPrint("KeptProgram::Keep() - %s not copied: %s\n", source_.program.c_str(), error.message().c_str());
        kept_.clear();
        return false;
    }
    return true;
}

bool KeptProgram::CopyToCard(const std::string& cardPath, uint64_t capacityBytes) const {
    if (kept_.empty()) {
        DebugPrint("KeptProgram::CopyToCard() - no program was kept; the card gets no copy\n");
        return false;
    }
    std::error_code error;
    const uint64_t size = fs::file_size(kept_, error);
    if (error || size > capacityBytes) {
        DebugPrint(
            "KeptProgram::CopyToCard() - %s (%llu bytes) does not fit the card's PC volume (%llu bytes); "
            "the card gets no copy\n",
            name_.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(capacityBytes));
        return false;
    }
    // "@@0" is appended to the path below, so the path must not hold that separator itself.
    if (cardPath.find("@@") != std::string::npos) {
        DebugPrint("KeptProgram::CopyToCard() - mtools cannot name %s; the card gets no copy\n", cardPath.c_str());
        return false;
    }
    std::optional<std::string> mcopy = FindProgram(source_.mcopy);
    if (!mcopy) {
        DebugPrint("KeptProgram::CopyToCard() - mtools (%s) is not installed; the card gets no copy of the program\n",
                   source_.mcopy.c_str());
        return false;
    }
    // "-D o" makes mcopy overwrite a file of the same name instead of asking.
    const ProgramRun run =
        RunProgram(*mcopy, {"mcopy", "-i", cardPath + "@@0", "-D", "o", kept_.string(), "::" + name_});
    if (!run.Succeeded()) {
        DebugPrint("KeptProgram::CopyToCard() - mcopy failed (exit %d): %s\n", run.exitCode, run.output.c_str());
        return false;
    }
    return true;
}
