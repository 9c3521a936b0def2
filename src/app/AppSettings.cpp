/*
 * Carries settings between the settings file and the members, and makes sure a backup folder is
 * usable before it is needed. Writes that matter go through WriteOrWarn, which shows the warning
 * and passes the failure on: Load answers it by closing the program, Save carries on with the next
 * value. The Store and Stored methods work on the file directly and leave the loaded members as
 * they are.
 */
#include "app/AppSettings.h"

#include "app/DebugPrint.h"

#include <filesystem>

namespace {

constexpr std::string_view Flag(bool on) { return on ? "1" : "0"; }

// True when the attributes of `path` can be read (it names anything).
bool PathExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Stricter than PathExists, which also accepts a plain file. The error_code overload makes an
// unreadable path count as no folder instead of throwing.
bool IsExistingFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

AppSettings::AppSettings(SettingsFile file, SettingsUi& ui, BuiltInLayoutFlags layout)
    : file_(std::move(file)), ui_(ui), layout_(layout) {}

void AppSettings::ChooseStartLanguage(LangId userDefault) {
    g_LanguageID = LanguageFromSetting(file_.Read(kLanguageIdKey, "NULL"), userDefault);
}

bool AppSettings::WriteOrWarn(SettingKey key, std::string_view value) {
    if (file_.Write(key, value)) return true;
    ui_.ShowWarning(kTextSettingFailed);
    return false;
}

bool AppSettings::LoadEnableFlag(SettingKey key, bool builtIn, bool& open) {
    std::string text = file_.Read(key, "");
    if (text == "1") {
        open = true;
        return true;
    }
    // With `builtIn` true, an empty text gives on and stores "1", but a text such as "yes" gives
    // off and stores "0". `open` is set even when the write then fails.
    open = text.empty() && builtIn;
    return WriteOrWarn(key, Flag(open));
}

bool AppSettings::Load() {
    // With loading switched off the members keep their initial values, and true lets the start
    // continue.
    if (!layout_.loadSettings) return true;
    std::string select = file_.Read(kMapSelectKey, "");
    showInfo_ = file_.ReadInt(kMapShowInfoKey, 0);
    if (!LoadEnableFlag(kMapEnableKey, layout_.mapOpen, mapOpen_)) {
        ui_.CloseProgram();
        return false;
    }
    if (select == "0") mapPage_ = MapPage::Google;
    if (select == "1") mapPage_ = MapPage::China;
    if (!LoadEnableFlag(kGsensorEnableKey, layout_.gsensorOpen, gsensorOpen_)) {
        ui_.CloseProgram();
        return false;
    }
    backupFolder_ = file_.Read(kBackupFolderKey, "");
    if (!PathExists(backupFolder_)) {
        backupFolder_.clear();
        file_.Write(kBackupFolderKey, "");  // a failure here is of no consequence
    }
    return true;
}

void AppSettings::Save(bool mapWindowOpen, bool gsensorWindowOpen) {
    WriteOrWarn(kMapEnableKey, Flag(mapWindowOpen));
    WriteOrWarn(kMapSelectKey, Flag(mapPage_ == MapPage::China));
    WriteOrWarn(kGsensorEnableKey, Flag(gsensorWindowOpen));
    // Stored in decimal, as LanguageFromSetting reads it back: 0x0409 becomes "1033".
    WriteOrWarn(kLanguageIdKey, std::to_string(g_LanguageID.load()));
}

bool AppSettings::Get_FolderPath() {
    backupFolder_ = file_.Read(kBackupFolderKey, "");
    if (!IsExistingFolder(backupFolder_)) {
        ui_.ShowInformation(kTextSelectBackupFolder);
        ChooseBackupFolder();
        // Read back from the file instead of using the returned choice, so a cancelled browser or
        // a failed write leaves whatever is really stored to be checked below.
        backupFolder_ = file_.Read(kBackupFolderKey, "");
    }
    // A stored folder that is gone (the user cancelled the browser) is as
    // unusable as none: the backup would fail on every file.
    if (!IsExistingFolder(backupFolder_)) {
        ui_.ShowWarning(kTextNoBackupFolder);
        return false;
    }
    if (!file_.Exists()) {
        ui_.ShowWarning(kTextMakeSureCardUnlocked);
        DebugTrace("Get_FolderPath() failure GetFileAttributes(APPath) == -1\n");
        return false;
    }
    // Writing the unchanged folder back proves that the settings file accepts writes; a failure
    // makes the result false even though the folder exists.
    return WriteOrWarn(kBackupFolderKey, backupFolder_);
}

FolderChoice AppSettings::ChooseBackupFolder() {
    FolderChoice choice;
    // Filled before the browser opens, so the caller has the old path after a cancel too.
    choice.previousPath = file_.Read(kBackupFolderKey, "");
    std::optional<std::string> picked = ui_.BrowseForFolder(kTextBackupFolderTitle, choice.previousPath);
    if (!picked) return choice;
    choice.chosen = true;
    choice.path = WithTrailingSeparator(*picked);
    choice.stored = WriteOrWarn(kBackupFolderKey, choice.path);
    return choice;
}

bool AppSettings::StoreMapDefaultVisible(bool visible) { return WriteOrWarn(kMapEnableKey, Flag(visible)); }

bool AppSettings::StoreShowInfo(bool show) { return WriteOrWarn(kMapShowInfoKey, Flag(show)); }

bool AppSettings::StoredMapDefaultVisible() const { return file_.Read(kMapEnableKey, "") == "1"; }

bool AppSettings::StoredShowInfo() const { return file_.Read(kMapShowInfoKey, "") == "1"; }
