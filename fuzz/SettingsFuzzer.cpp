// The settings file reader: a "Default_Folder.ini" of any bytes (UTF-16 with
// or without damage, UTF-8, 8-bit, any line ends) is read the way the program
// reads it at start and written back without losing a value:
//   - every key reads the same from the file as written back by the writer;
//   - a stored value reads back as stored;
//   - the start-up load and the closing save of the settings run on it, and
//     what the save wrote is what the file then says.
#include "FuzzSupport.h"
#include "app/AppSettings.h"
#include "app/ProfileFile.h"

namespace {

constexpr SettingKey kKeys[] = {kMapEnableKey,     kMapSelectKey,    kMapShowInfoKey,
                                kGsensorEnableKey, kBackupFolderKey, kLanguageIdKey};

class SilentUi : public SettingsUi {
public:
    void ShowInformation(StringId) override {}
    void ShowWarning(StringId) override {}
    std::optional<std::string> BrowseForFolder(StringId, const std::string&) override { return std::nullopt; }
    void CloseProgram() override {}
};

void CheckDocument(std::string_view bytes) {
    ProfileDocument document = ProfileDocument::FromBytes(bytes);
    const std::optional<std::string> written = document.ToBytes();
    FUZZ_CHECK(written.has_value());
    const ProfileDocument reread = ProfileDocument::FromBytes(*written);
    for (const SettingKey& key : kKeys)
        FUZZ_CHECK(reread.Get(key.section, key.key) == document.Get(key.section, key.key));

    FUZZ_CHECK(document.Set(kBackupFolderKey.section, kBackupFolderKey.key, "/media/backup folder/"));
    FUZZ_CHECK(document.Get(kBackupFolderKey.section, kBackupFolderKey.key) == "/media/backup folder/");
}

void CheckLoadAndSave(std::span<const uint8_t> bytes) {
    static fuzz::ScratchFile file("orb-fuzz-settings");
    file.Replace(bytes);
    SilentUi ui;
    AppSettings settings(SettingsFile(file.path()), ui);
    settings.ChooseStartLanguage(0x0409);
    if (!settings.Load()) return;
    settings.Save(true, false);
    const SettingsFile& stored = settings.File();
    FUZZ_CHECK(stored.Read(kMapEnableKey) == "1");
    FUZZ_CHECK(stored.Read(kGsensorEnableKey) == "0");
    FUZZ_CHECK(stored.Read(kMapSelectKey) == (settings.GetMapPage() == MapPage::China ? "1" : "0"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckDocument({reinterpret_cast<const char*>(data), size});
    CheckLoadAndSave({data, size});
    return 0;
}
