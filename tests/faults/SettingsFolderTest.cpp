// A settings folder that cannot be written (a read-only mount, which holds
// for root too): a change of a setting fails and says so, the settings file
// stays whole and readable, no temporary file is left, and the start-up load
// that needs to store its defaults warns (310) and closes the program.
#include "FaultTestSupport.h"
#include "app/AppSettings.h"
#include "app/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace faults_test;
namespace fs = std::filesystem;

namespace {

class RecordingUi : public SettingsUi {
public:
    void ShowInformation(StringId text) override { events << "information " << text << ";"; }
    void ShowWarning(StringId text) override { events << "warning " << text << ";"; }
    std::optional<std::string> BrowseForFolder(StringId, const std::string&) override { return std::nullopt; }
    void CloseProgram() override { events << "close;"; }
    std::ostringstream events;
};

}  // namespace

TEST(SettingsFolder, AReadOnlyFolderKeepsTheFileAndTheLoadWarnsAndCloses) {
    testsupport::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "config";
    const fs::path ini = folder / "Default_Folder.ini";
    ASSERT_TRUE(WriteProfileString(ini, "FolderPath", "Path", "/media/old/"));
    const std::string before = testsupport::ReadBytes(ini);
    const fs::path report = scratch.path() / "report.txt";

    ForkedChild child([&](const std::function<void()>&) {
        if (!MountReadOnly(folder.string())) return 77;
        std::ostringstream problems;
        if (WriteProfileString(ini, "FolderPath", "Path", "/media/new/")) problems << "the write succeeded;";
        if (ReadProfileString(ini, "FolderPath", "Path", "") != "/media/old/") problems << "the value changed;";
        RecordingUi ui;
        AppSettings settings(SettingsFile(ini), ui);
        if (settings.Load()) problems << "the load succeeded without storing its defaults;";
        if (ui.events.str() != "warning 310;close;") problems << "the user was told: " << ui.events.str() << ";";
        std::ofstream(report) << problems.str();
        return 0;
    });
    const int code = child.Wait();
    if (code == 77) GTEST_SKIP() << "no read-only bind mount can be made here";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadBytes(report), "");
    EXPECT_EQ(testsupport::ReadBytes(ini), before) << "the file is whole";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file";
}
