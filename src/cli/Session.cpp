#include "cli/Session.h"

#include "cli/Console.h"
#include "cardprep/CDiskSystem.h"
#include "frontend/CardAccessAdvice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr StringId kTextNotFormatted = 301;
constexpr StringId kTextNoVideoData = 302;
constexpr StringId kTextCheckDisk = 314;
constexpr StringId kTextWrongPassword = 321;
constexpr StringId kTextCardTooSmall = 332;
constexpr StringId kTextFileNotFound = 355;
constexpr StringId kTextNoPrivilege = 357;

bool EndsWithAvi(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".avi";
}

// What the user can do about a card that Init refused.
std::string OpenHint(int code) {
    switch (code) {
    case -1:
        return "name a card image file or the card reader's device (lsblk lists the removable disks)";
    case -2:
        return "check that the card is in the reader and not in use by another program";
    case -3:
    case -4:
    case -5:
        return "this is not a card in the recorder's format; 'orbplayer-cli format' prepares one (erasing it)";
    default:
        return "the card's recording table cannot be read; the card may be damaged";
    }
}

}  // namespace

bool NamesFileSource(const std::string& name) {
    std::error_code error;
    return EndsWithAvi(name) || std::filesystem::is_directory(name, error);
}

Session::Session(const SessionOptions& options) {
    if (!options.sound) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    facade_ = options.audio
                  ? std::make_unique<KVCtrl>(DeviceCatalogue::Process(), QDiskSystem::Process(), *options.audio)
                  : facade::CreateFacade();
    facade_->SetMainWindow(options.messages);
    facade_->SetViewWindows(options.view, nullptr);
    player_ = facade::CreatePlayer(*facade_);
}

Session::~Session() {
    player_->Stop();
    player_->Close();
    facade::CloseCard();
    facade::DeleteFacade(std::move(facade_));
}

int Session::IdentifyCard(const std::string& path) {
    sourceName_ = path;
    DeviceCatalogue& catalogue = DeviceCatalogue::Process();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return Fail("cannot open " + path + ": no such file or device",
                    "name a card image file or the card reader's device");
    std::optional<CardDevice> device;
    if (S_ISREG(status.st_mode)) {
        std::string error;
        const int number = catalogue.RegisterImage(path, &error);
        if (number < 0) return Fail("cannot use " + path + " as a card image: " + error);
        device = catalogue.Entry(number);
    } else if (auto resolved = catalogue.ResolveDrive(path)) {
        device = catalogue.Entry(resolved->diskNumber);
    }
    if (!device)
        return Fail(path + " is not a card reader's device or a card image",
                    "only removable disks (SD card readers) and card image files are cards");
    card_ = device;
    return kExitOk;
}

int Session::OpenSource(const std::vector<std::string>& names, PasswordSource passwords) {
    if (names.size() == 1 && !NamesFileSource(names[0])) {
        if (int code = IdentifyCard(names[0]); code != kExitOk) return code;
        return OpenCard(passwords);
    }
    return OpenFiles(names);
}

int Session::OpenCard(PasswordSource passwords) {
    const std::string& key = card_->driveKey;
    facade_->SetSourceUrl("car2://" + std::to_string(card_->diskNumber));
    player_->SetSourceKind(MediaPlayCtrl::kSourceCard);

    int code = facade::OpenCard(key, "");
    if (code == facade::kCardPasswordRefused) {
        const int check = facade::CardTools()->VerifyPassword(key, "");
        if (check != kPasswordWrong) return ReportPasswordCheckFailure(check);
        std::string error;
        auto password = ReadPassword("Password of the card " + sourceName_, passwords, error);
        if (!password) return Fail(error, {}, kExitWrongPassword);
        code = facade::OpenCard(key, *password);
        if (code == facade::kCardPasswordRefused) {
            const int again = facade::CardTools()->VerifyPassword(key, *password);
            if (again == kPasswordWrong)
                return Fail(CatalogueText(kTextWrongPassword), "the card was not opened; try again with its password",
                            kExitWrongPassword);
            return ReportPasswordCheckFailure(again);
        }
    }
    if (code != 0) return ReportOpenFailure(code);
    facade_->SetJobVolumePath(key);
    if (player_->LoadFileList(std::string()) < 1)
        return Fail(CatalogueText(kTextNoVideoData), sourceName_ + " holds no recording");
    return kExitOk;
}

int Session::ReportOpenFailure(int code) {
    const std::string what = "cannot open " + sourceName_ + ": ";
    switch (code) {
    case -8:
        return Fail(what + CatalogueText(kTextNoPrivilege), CardAccessAdvice(card_->devicePath));
    case -3:
    case -2:
    case -1:
        return Fail(what + CatalogueText(kTextCheckDisk, card_->devicePath), OpenHint(code));
    default:
        if (code > 0) return Fail(what + CatalogueText(kTextCheckDisk, card_->devicePath), OpenHint(-2));
        return Fail(what + CatalogueText(kTextNotFormatted), OpenHint(code));
    }
}

int Session::ReportPasswordCheckFailure(int code) {
    const std::string what = "cannot open " + sourceName_ + ": ";
    switch (code) {
    case kNoDriveAccess:
        return Fail(what + CatalogueText(kTextNoPrivilege), CardAccessAdvice(card_->devicePath));
    case kCardTooSmall:
        return Fail(what + CatalogueText(kTextCardTooSmall));
    default:
        return Fail(what + CatalogueText(kTextCheckDisk, card_->devicePath), OpenHint(-2));
    }
}

int Session::OpenFiles(const std::vector<std::string>& names) {
    sourceName_ = names.size() == 1 ? names[0] : std::to_string(names.size()) + " files";
    facade_->SetSourceUrl(names[0]);
    player_->SetSourceKind(MediaPlayCtrl::kSourceFiles);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::error_code error;
        if (!std::filesystem::exists(name, error)) return Fail(name + ": " + CatalogueText(kTextFileNotFound));
        if (std::filesystem::is_directory(name, error)) {
            if (names.size() != 1)
                return Fail(name + " is a folder", "give either one folder or AVI files", kExitUsage);
            paths.push_back(name.back() == '/' ? name : name + "/");
        } else if (!EndsWithAvi(name)) {
            return Fail(name + " is not an AVI file", "give AVI files, a folder of them, or one card", kExitUsage);
        } else {
            paths.push_back(name);
        }
    }
    if (player_->LoadFileList(paths) < 1)
        return Fail(CatalogueText(kTextNoVideoData), sourceName_ + " holds no recording of the recorder");
    return kExitOk;
}
