// The main window's settings: language at start, settings load and save,
// the backup folder (Get_FolderPath and the folder choice) and the ToolBox's
// map check boxes. Window-free: the boxes, the folder browser and closing the
// program are reached through SettingsUi, which the GUI implements.
//
// Stored values are exact texts: Enable is on only for exactly "1" (any other
// non-empty text is rewritten as "0"); Select changes the map page only for
// exactly "0" or "1". A failed write shows warning 310 "Setting failed.
// Please make sure your SD Card is UNLocked !!".
#pragma once

#include <optional>
#include <string>

#include "app/Language.h"
#include "app/SettingsFile.h"
#include "app/StringCatalogue.h"

// What the settings rules need from the user interface.
class SettingsUi {
public:
    virtual ~SettingsUi() = default;
    // An information box with catalogue text `text`.
    virtual void ShowInformation(StringId text) = 0;
    // A warning box with catalogue text `text` (caption 147 "Warning").
    virtual void ShowWarning(StringId text) = 0;
    // The folder browser titled with catalogue text `title`, starting at
    // `startFolder`; nullopt when the user cancels.
    virtual std::optional<std::string> BrowseForFolder(StringId title, const std::string& startFolder) = 0;
    // Closes the main window, which ends the program.
    virtual void CloseProgram() = 0;
};

// The flags of the built-in layout that the settings depend on.
struct BuiltInLayoutFlags {
    bool loadSettings = true;  // byte 0: run the settings load at all
    bool mapOpen = true;       // byte 1: map window open when nothing is stored
    bool gsensorOpen = true;   // byte 3 (m_bGsensorDef): G-sensor window allowed, open when nothing is stored
};

enum class MapPage { Google = 0, China = 1 };

// The outcome of the backup-folder choice.
struct FolderChoice {
    bool chosen = false;       // the user picked a folder (did not cancel)
    bool stored = false;       // and it was written to the settings file
    std::string path;          // the picked folder with its trailing "/"
    std::string previousPath;  // FolderPath/Path before the choice
};

class AppSettings {
public:
    AppSettings(SettingsFile file, SettingsUi& ui, BuiltInLayoutFlags layout = {});

    // Sets g_LanguageID from System/LanguageID: "NULL" or no value gives
    // `userDefault`, anything else its decimal number (not checked against
    // the language list).
    void ChooseStartLanguage(LangId userDefault = UserDefaultLanguage());

    // The settings load of the main window's initialisation (only when the
    // layout enables it): map-open, map page, ShowInfo, G-sensor-open and the
    // backup folder (a folder that no longer exists is cleared in the file).
    // A missing Enable value takes the layout default and is written back.
    // When such a write fails: warning 310, CloseProgram(), returns false.
    bool Load();

    // The settings save of the main window's destruction: GoogleMap/Enable,
    // GoogleMap/Select, GSensor/Enable and System/LanguageID. Each failed
    // write shows warning 310; the others are still written.
    void Save(bool mapWindowOpen, bool gsensorWindowOpen);

    // Makes sure a usable backup folder is stored; true when there is one.
    // Asks for a folder (information 326, then the folder choice) when none
    // is stored or it is not an existing folder; warning 327 when there is
    // still none, 328 when the settings file is missing, 310 when the folder
    // cannot be written back.
    bool Get_FolderPath();

    // The backup-folder choice of the Select Disk dialog and the ToolBox:
    // the folder browser (title 335) starts at the stored folder; a picked
    // folder gets a trailing "/" and is written to FolderPath/Path (warning
    // 310 when that fails). Cancelling changes nothing.
    FolderChoice ChooseBackupFolder();

    // The ToolBox's check boxes: write "1"/"0" to GoogleMap/Enable ("Default
    // Visible", also the settings write check before card actions) or to
    // GoogleMap/ShowInfo. Warning 310 and false when the write fails.
    bool StoreMapDefaultVisible(bool visible);
    bool StoreShowInfo(bool show);

    // The ToolBox's check-box states: the stored value is exactly "1".
    bool StoredMapDefaultVisible() const;
    bool StoredShowInfo() const;

    bool MapOpen() const { return mapOpen_; }
    MapPage GetMapPage() const { return mapPage_; }
    void SetMapPage(MapPage page) { mapPage_ = page; }
    int ShowInfo() const { return showInfo_; }
    bool GsensorOpen() const { return gsensorOpen_; }
    // The G-sensor window opens at start when the layout allows it and the
    // setting says so.
    bool ShouldOpenGsensorWindow() const { return layout_.gsensorOpen && gsensorOpen_; }
    // The main window's backup-folder text (set by Load and Get_FolderPath).
    const std::string& BackupFolder() const { return backupFolder_; }
    const SettingsFile& File() const { return file_; }

private:
    bool WriteOrWarn(SettingKey key, std::string_view value);
    // Reads an Enable flag: exactly "1" is on; empty takes `builtIn` and
    // writes it back; anything else is off and rewritten as "0".
    bool LoadEnableFlag(SettingKey key, bool builtIn, bool& open);

    SettingsFile file_;
    SettingsUi& ui_;
    BuiltInLayoutFlags layout_;
    bool mapOpen_ = false;
    MapPage mapPage_ = MapPage::Google;
    int showInfo_ = 0;
    bool gsensorOpen_ = false;
    std::string backupFolder_;
};
