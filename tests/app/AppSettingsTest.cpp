/*
 * Runs the settings rules against a real ini file in a scratch folder and checks three things: the
 * values in memory, the texts left in the file and the boxes shown. The fixture ties one file and
 * one recording user interface to as many AppSettings objects as a test makes, so a later object
 * sees what an earlier one stored. Boxes are logged as short texts in call order, and comparing
 * the whole list also catches a box too many. Failing storage is produced by a path that leads
 * through a plain file or by a file size limit.
 */
#include "app/AppSettings.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "app/TestSupport.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::Utf16LE;
using testsupport::WriteBytes;
using Events = std::vector<std::string>;

// Records the boxes the settings rules show; the folder browser answers
// from a queue (an empty queue means the user cancels).
class RecordingUi : public SettingsUi {
public:
    // Kept in call order, so comparing it with an expected list checks the sequence of boxes as
    // well as their number.
    Events events;
    std::deque<std::optional<std::string>> browserAnswers;

    void ShowInformation(StringId text) override { events.push_back("info " + std::to_string(text)); }
    void ShowWarning(StringId text) override { events.push_back("warning " + std::to_string(text)); }
    std::optional<std::string> BrowseForFolder(StringId title, const std::string& start) override {
        // The start folder ends the entry, so "browse 335 " with its trailing blank means that the
        // browser was opened with an empty start folder.
        events.push_back("browse " + std::to_string(title) + " " + start);
        if (browserAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = browserAnswers.front();
        browserAnswers.pop_front();
        return answer;
    }
    void CloseProgram() override { events.push_back("close"); }
};

class AppSettingsTest : public ::testing::Test {
protected:
    // The order of these members matters: iniPath is built from folder and ini from iniPath, and
    // members are initialised in the order they are declared.
    ScratchFolder folder;
    std::filesystem::path iniPath = folder.path() / "Default_Folder.ini";
    SettingsFile ini{iniPath};
    RecordingUi ui;

    // A further call acts like the next program start: it works on the same file and recorder but
    // carries over nothing that was held in memory.
    AppSettings Make(BuiltInLayoutFlags layout = {}) { return AppSettings(ini, ui, layout); }
    // The marker tells an absent key from one stored with an empty text; tests below rely on both
    // outcomes.
    std::string Stored(SettingKey key) const { return ini.Read(key, "<missing>"); }
    // Ends in a separator because that is the form in which a chosen folder is stored.
    std::string BackupFolderPath() const { return (folder.path() / "backup").string() + "/"; }
};

// Load writes the two enable flags when they are absent but leaves the map page and the language
// alone; those two keys first appear with Save.
TEST_F(AppSettingsTest, FirstStartWritesDefaultsAndCloseWritesAllFourKeys) {
    AppSettings settings = Make();
    settings.ChooseStartLanguage(0x0407);
    EXPECT_EQ(g_LanguageID.load(), 0x0407);
    ASSERT_TRUE(settings.Load());
    EXPECT_TRUE(settings.MapOpen());
    EXPECT_TRUE(settings.ShouldOpenGsensorWindow());
    EXPECT_EQ(settings.GetMapPage(), MapPage::Google);
    EXPECT_EQ(settings.ShowInfo(), 0);
    EXPECT_EQ(settings.BackupFolder(), "");
    EXPECT_EQ(Stored(kMapEnableKey), "1");
    EXPECT_EQ(Stored(kGsensorEnableKey), "1");
    EXPECT_EQ(Stored(kMapSelectKey), "<missing>");
    EXPECT_EQ(Stored(kLanguageIdKey), "<missing>");

    // The two arguments differ, so flags written to each other's keys would show.
    settings.Save(/*mapWindowOpen=*/false, /*gsensorWindowOpen=*/true);
    EXPECT_EQ(Stored(kMapEnableKey), "0");
    EXPECT_EQ(Stored(kMapSelectKey), "0");
    EXPECT_EQ(Stored(kGsensorEnableKey), "1");
    // Language ids are stored in decimal: 0x0407 is 4*256 + 7 = 1031.
    EXPECT_EQ(Stored(kLanguageIdKey), "1031");
    EXPECT_EQ(ui.events, Events{});
}

// A missing or empty flag takes the built-in value, "1" means open, and the other texts tried mean
// closed and are replaced by "0".
TEST_F(AppSettingsTest, EnableFlagsAreExactTexts) {
    struct Case {
        std::optional<std::string> stored;
        bool builtIn;
        bool open;
        const char* rewritten;
    };
    // Where a text is stored, the built-in value is the opposite of the expected result, so a rule
    // that wrongly fell back to it would fail.
    const Case cases[] = {
        {std::nullopt, true, true, "1"}, {std::nullopt, false, false, "0"}, {"", true, true, "1"},
        {"", false, false, "0"},         {"1", false, true, "1"},           {"yes", true, false, "0"},
        {"0", true, false, "0"},         {"2", true, false, "0"},
    };
    for (const Case& c : cases) {
        // Without this the no-key cases would find the flags of the round before. Removing a file
        // that does not exist is no error.
        std::filesystem::remove(iniPath);
        if (c.stored) {
            ini.Write(kMapEnableKey, *c.stored);
            ini.Write(kGsensorEnableKey, *c.stored);
        }
        AppSettings settings = Make({.loadSettings = true, .mapOpen = c.builtIn, .gsensorOpen = c.builtIn});
        ASSERT_TRUE(settings.Load());
        std::string label = c.stored.value_or("(none)");
        EXPECT_EQ(settings.MapOpen(), c.open) << label;
        EXPECT_EQ(settings.GsensorOpen(), c.open) << label;
        EXPECT_EQ(Stored(kMapEnableKey), c.rewritten) << label;
        EXPECT_EQ(Stored(kGsensorEnableKey), c.rewritten) << label;
    }
}

TEST_F(AppSettingsTest, EnableOfExactlyOneIsNotRewritten) {
    // The uneven blanks and the lower-case key are deliberate: the byte comparison at the end
    // would notice a rewrite that merely tidied them, while reading the flags back would not.
    const std::string file = Utf16LE(
        u"[GoogleMap]\r\n Enable = 1\r\n[GSensor]\r\nenable=1\r\n"
        u"[FolderPath]\r\nPath=\r\n");
    WriteBytes(iniPath, file);
    ASSERT_TRUE(Make().Load());
    EXPECT_EQ(ReadBytes(iniPath), file);
}

// The stored flag and the layout flag are separate conditions: GsensorOpen reports the stored one,
// and the window opens when both are set.
TEST_F(AppSettingsTest, GsensorWindowNeedsTheLayoutFlagToo) {
    ini.Write(kGsensorEnableKey, "1");
    AppSettings settings = Make({.loadSettings = true, .mapOpen = true, .gsensorOpen = false});
    ASSERT_TRUE(settings.Load());
    EXPECT_TRUE(settings.GsensorOpen());
    EXPECT_FALSE(settings.ShouldOpenGsensorWindow());
}

TEST_F(AppSettingsTest, SelectChangesThePageOnlyForZeroOrOne) {
    const std::pair<const char*, MapPage> cases[] = {
        {"0", MapPage::Google}, {"1", MapPage::China},  {"2", MapPage::China},
        {"", MapPage::China},   {"01", MapPage::China},
    };
    for (const auto& [stored, page] : cases) {
        ini.Write(kMapSelectKey, stored);
        AppSettings settings = Make();
        // A fresh object loads as Google, so starting from China exposes a Load that falls back to
        // the default for "2", an empty text or "01" instead of keeping the page.
        settings.SetMapPage(MapPage::China);
        ASSERT_TRUE(settings.Load());
        EXPECT_EQ(settings.GetMapPage(), page) << stored;
    }
}

// Two readings of one key: ShowInfo takes the leading number, so "3x" gives 3 and "abc" gives 0,
// while StoredShowInfo is true for the exact text "1" alone.
TEST_F(AppSettingsTest, ShowInfoIsReadAsAnInteger) {
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"0", 0}, {"3x", 3}, {"abc", 0}};
    for (const auto& [stored, value] : cases) {
        ini.Write(kMapShowInfoKey, stored);
        AppSettings settings = Make();
        ASSERT_TRUE(settings.Load());
        EXPECT_EQ(settings.ShowInfo(), value) << stored;
        EXPECT_EQ(settings.StoredShowInfo(), std::string(stored) == "1") << stored;
    }
}

TEST_F(AppSettingsTest, LoadKeepsAnExistingFolderAndClearsAGoneOne) {
    std::filesystem::create_directory(folder.path() / "backup");
    ini.Write(kBackupFolderKey, BackupFolderPath());
    AppSettings kept = Make();
    ASSERT_TRUE(kept.Load());
    EXPECT_EQ(kept.BackupFolder(), BackupFolderPath());
    EXPECT_EQ(Stored(kBackupFolderKey), BackupFolderPath());

    // The key still names the folder at this point, so the next Load has to notice that it is
    // gone. It then empties the value both in memory and in the file, without showing a box.
    std::filesystem::remove(folder.path() / "backup");
    AppSettings cleared = Make();
    ASSERT_TRUE(cleared.Load());
    EXPECT_EQ(cleared.BackupFolder(), "");
    EXPECT_EQ(Stored(kBackupFolderKey), "");
    EXPECT_EQ(ui.events, Events{});
}

TEST_F(AppSettingsTest, LoadWithoutTheLayoutFlagTouchesNothing) {
    // Only loadSettings is changed here. With the other flags at their defaults the map would
    // open, as in the first-start test, so the closed map below shows that Load skipped its work
    // and still reported success.
    AppSettings settings = Make({.loadSettings = false});
    ASSERT_TRUE(settings.Load());
    EXPECT_FALSE(settings.MapOpen());
    EXPECT_FALSE(std::filesystem::exists(iniPath));
}

TEST_F(AppSettingsTest, FailedWriteDuringLoadWarnsAndClosesTheProgram) {
    // Nothing stored and nowhere to store the defaults: the first write fails.
    WriteBytes(folder.path() / "blocker", "");
    // "blocker" is a plain file, so no folder of that name can be made and no file can be created
    // below it.
    SettingsFile blocked(folder.path() / "blocker" / "Default_Folder.ini");
    AppSettings settings(blocked, ui);
    EXPECT_FALSE(settings.Load());
    // Both enable flags would need a write, yet there is one warning: Load stops at the first
    // failure and asks for the program to be closed.
    EXPECT_EQ(ui.events, (Events{"warning 310", "close"}));

    // A readable file that cannot be rewritten: the map flag needs no write,
    // the G-sensor flag does.
    ui.events.clear();
    WriteBytes(iniPath, Utf16LE(u"[GoogleMap]\r\nEnable=1\r\n[GSensor]\r\nEnable=yes\r\n"));
    // Set after the file is written, because the limit would make that write fail too. It stays in
    // force to the end of the test.
    testsupport::FileSizeLimit full(8);
    EXPECT_FALSE(Make().Load());
    EXPECT_EQ(ui.events, (Events{"warning 310", "close"}));
}

// Unlike Load, Save does not stop at a failed key and does not close the program.
TEST_F(AppSettingsTest, SaveWarnsForEveryFailedKeyAndGoesOn) {
    ini.Write(kMapEnableKey, "1");
    AppSettings settings = Make();
    {
        testsupport::FileSizeLimit full(8);
        settings.Save(true, true);
    }
    // With parentheses this builds four equal entries, one for each key that Save writes.
    EXPECT_EQ(ui.events, Events(4, "warning 310"));
}

// A missing key, the text "NULL" and an empty text take the language passed in. Other texts are
// read as decimal numbers, so "1049" is 4*256 + 25 = 0x0419 and "abc" becomes 0.
TEST_F(AppSettingsTest, StartLanguage) {
    const std::pair<std::optional<std::string>, LangId> cases[] = {
        {std::nullopt, 0x0412}, {"NULL", 0x0412}, {"", 0x0412}, {"1049", 0x0419}, {"2052", 0x0804}, {"abc", 0},
    };
    for (const auto& [stored, expected] : cases) {
        std::filesystem::remove(iniPath);
        if (stored) ini.Write(kLanguageIdKey, *stored);
        // The object is gone after this line; its result is read from the global g_LanguageID,
        // which each round sets again.
        Make().ChooseStartLanguage(0x0412);
        EXPECT_EQ(g_LanguageID.load(), expected) << stored.value_or("(none)");
    }
    // A stored choice wins over the language passed in, and Save must write back that choice and
    // not the 0x0409 given here.
    ini.Write(kLanguageIdKey, "1049");
    AppSettings settings = Make();
    settings.ChooseStartLanguage(0x0409);
    settings.Save(false, false);
    EXPECT_EQ(Stored(kLanguageIdKey), "1049");
}

TEST_F(AppSettingsTest, GetFolderPathWithAStoredFolder) {
    std::filesystem::create_directory(folder.path() / "backup");
    ini.Write(kBackupFolderKey, BackupFolderPath());
    AppSettings settings = Make();
    EXPECT_TRUE(settings.Get_FolderPath());
    EXPECT_EQ(settings.BackupFolder(), BackupFolderPath());
    // An existing stored folder is accepted without asking, so neither the notice nor the browser
    // may appear.
    EXPECT_EQ(ui.events, Events{});
}

TEST_F(AppSettingsTest, GetFolderPathAsksForAFolder) {
    std::filesystem::create_directory(folder.path() / "backup");
    // Given without a trailing separator; the checks below expect the separator both in memory and
    // in the file.
    ui.browserAnswers.push_back((folder.path() / "backup").string());
    AppSettings settings = Make();
    EXPECT_TRUE(settings.Get_FolderPath());
    EXPECT_EQ(ui.events, (Events{"info 326", "browse 335 "}));
    EXPECT_EQ(settings.BackupFolder(), BackupFolderPath());
    EXPECT_EQ(Stored(kBackupFolderKey), BackupFolderPath());
}

TEST_F(AppSettingsTest, GetFolderPathFailures) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Events events;
    };
    // This folder is never created. The second case expects the browser to start from it all the
    // same, since the stored text is offered as the start folder.
    const std::string gone = (folder.path() / "gone").string() + "/";
    const Case cases[] = {
        {"nothing stored, browser cancelled", std::nullopt, {"info 326", "browse 335 ", "warning 327"}},
        {"stored folder gone, browser cancelled", gone, {"info 326", "browse 335 " + gone, "warning 327"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(iniPath);
        if (c.stored) ini.Write(kBackupFolderKey, *c.stored);
        // The recorder is shared by the rounds, so it is emptied before each one. The answer queue
        // stays empty throughout, which makes the browser report a cancel.
        ui.events.clear();
        EXPECT_FALSE(Make().Get_FolderPath()) << c.name;
        EXPECT_EQ(ui.events, c.events) << c.name;
    }
}

TEST_F(AppSettingsTest, GetFolderPathWhenTheFolderCannotBeStored) {
    std::filesystem::create_directory(folder.path() / "backup");
    ini.Write(kBackupFolderKey, BackupFolderPath());
    testsupport::FileSizeLimit full(8);
    // A stored folder that exists is still written again, so a failing write makes the call return
    // false with a warning, and the browser is not opened.
    EXPECT_FALSE(Make().Get_FolderPath());
    EXPECT_EQ(ui.events, Events{"warning 310"});

    // A folder picked in the browser that cannot be stored counts as none.
    std::filesystem::remove(iniPath);
    ui.events.clear();
    ui.browserAnswers.push_back((folder.path() / "backup").string());
    EXPECT_FALSE(Make().Get_FolderPath());
    // Warning 310 reports the failed write; warning 327 follows, just as it does when the browser
    // is cancelled.
    EXPECT_EQ(ui.events, (Events{"info 326", "browse 335 ", "warning 310", "warning 327"}));
}

// The separator is added only where it is missing and never to an empty text, which would
// otherwise turn into the root folder "/". An empty answer still counts as chosen, unlike a
// cancel.
TEST_F(AppSettingsTest, ChosenFolderGetsATrailingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/clips", "/media/clips/"},
        {"/media/clips/", "/media/clips/"},
        {"/", "/"},
        {"", ""},
    };
    // The file is kept between rounds, so the path stored in one round must come back as the
    // previous path of the next. The marker stands for the first round, where no key exists and
    // the previous path is empty.
    std::string previous = "<missing>";
    for (const auto& [picked, stored] : cases) {
        ui.browserAnswers.push_back(picked);
        FolderChoice choice = Make().ChooseBackupFolder();
        EXPECT_TRUE(choice.chosen);
        EXPECT_TRUE(choice.stored);
        EXPECT_EQ(choice.path, stored);
        EXPECT_EQ(choice.previousPath, previous == "<missing>" ? "" : previous);
        EXPECT_EQ(Stored(kBackupFolderKey), stored);
        previous = stored;
    }
}

TEST_F(AppSettingsTest, CancelledFolderChoiceChangesNothing) {
    ini.Write(kBackupFolderKey, "/media/old/");
    // Bytes are compared and not just the key, so a cancel that rewrote the file in another layout
    // would fail as well.
    const std::string before = ReadBytes(iniPath);
    FolderChoice choice = Make().ChooseBackupFolder();
    EXPECT_FALSE(choice.chosen);
    EXPECT_FALSE(choice.stored);
    EXPECT_EQ(choice.previousPath, "/media/old/");
    EXPECT_EQ(ui.events, Events{"browse 335 /media/old/"});
    EXPECT_EQ(ReadBytes(iniPath), before);
}

TEST_F(AppSettingsTest, ToolBoxCheckBoxes) {
    AppSettings settings = Make();
    // No key has been stored yet, and a missing one reads as unchecked.
    EXPECT_FALSE(settings.StoredMapDefaultVisible());
    EXPECT_TRUE(settings.StoreMapDefaultVisible(true));
    EXPECT_TRUE(settings.StoreShowInfo(true));
    EXPECT_TRUE(settings.StoredMapDefaultVisible());
    EXPECT_TRUE(settings.StoredShowInfo());
    EXPECT_TRUE(settings.StoreShowInfo(false));
    EXPECT_EQ(Stored(kMapShowInfoKey), "0");
    EXPECT_EQ(ui.events, Events{});

    testsupport::FileSizeLimit full(8);
    // Both setters report the failure in two ways, by returning false and by showing the warning.
    EXPECT_FALSE(settings.StoreMapDefaultVisible(false));
    EXPECT_FALSE(settings.StoreShowInfo(true));
    EXPECT_EQ(ui.events, Events(2, "warning 310"));
}

// The order of choice is the program folder if it can be written to, then XDG_CONFIG_HOME if it is
// an absolute path, then .config below HOME. HOME points into the scratch folder for the whole
// test, so the expected paths do not depend on who runs it.
TEST(SettingsFileLocationTest, BesideAWritableProgramFolderElseInTheConfigFolder) {
    ScratchFolder folder;
    testsupport::ScopedEnv home("HOME", folder.path().string() + "/home");
    const std::filesystem::path missing = folder.path() / "no-such-folder";
    {
        testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", folder.path().string() + "/xdg");
        EXPECT_EQ(SettingsFileLocation(folder.path()), folder.path() / "Default_Folder.ini");
        EXPECT_EQ(SettingsFileLocation(missing), folder.path() / "xdg/orbplayer/Default_Folder.ini");
    }
    {
        testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
        EXPECT_EQ(SettingsFileLocation(missing), folder.path() / "home/.config/orbplayer/Default_Folder.ini");
    }
    {
        testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(SettingsFileLocation(missing), folder.path() / "home/.config/orbplayer/Default_Folder.ini");
    }
}

}  // namespace
