// What the empty window says: the demo card command for the simulator as
// the program finds it (installed beside it, in the build folder, or not at
// all) and the hint in the user's language.
#include "frontend/FirstRunHint.h"

#include "app/Language.h"
#include "frontend/ModelTestTables.h"

#include <gtest/gtest.h>

#include <fstream>

using model_test::ScopedLanguage;
namespace fs = std::filesystem;

namespace {

class FirstRunHintTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("orb-first-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Touch(const fs::path& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "program";
        return path;
    }

    fs::path root_;
};

TEST_F(FirstRunHintTest, DemoCommandNamesTheSimulatorTheUserHas) {
    // Installed: the simulator beside the player, called by its installed name.
    Touch("usr/bin/orbplayer");
    Touch("usr/bin/orbplayer-mkcard");
    EXPECT_EQ(DemoCardCommand(root_ / "usr/bin"), "orbplayer-mkcard demo ~/demo.orbcard");
    // A build folder: the simulator built beside the player, by its full path.
    Touch("build/src/gui/orbplayer");
    const fs::path built = Touch("build/tools/mkcard/mkcard");
    EXPECT_EQ(DemoCardCommand(root_ / "build/src/gui"), built.string() + " demo ~/demo.orbcard");
    // Neither (the simulator's package not installed): the name it would have.
    Touch("opt/bin/orbplayer");
    EXPECT_EQ(DemoCardCommand(root_ / "opt/bin"), "orbplayer-mkcard demo ~/demo.orbcard");
    EXPECT_EQ(DemoCardCommand({}), "orbplayer-mkcard demo ~/demo.orbcard");
}

TEST_F(FirstRunHintTest, HintInTheCurrentLanguageEndsWithTheCommand) {
    Touch("usr/bin/orbplayer-mkcard");
    const struct {
        LangId language;
        const char* opening;
    } cases[] = {
        {kLangEnglish,
         "No card and no recordings are open.\n\nPut the recorder's SD card into a card reader and click "
         "Open, or drag AVI files"},
        {0x0407, "Es ist keine Karte und keine Aufnahme geöffnet."},
        {0x0411, "カードも録画も開かれていません。"},
    };
    for (const auto& c : cases) {
        ScopedLanguage language(c.language);
        const std::string hint = FirstRunHint(root_ / "usr/bin");
        EXPECT_TRUE(hint.starts_with(c.opening)) << hint;
        EXPECT_TRUE(hint.ends_with(":\norbplayer-mkcard demo ~/demo.orbcard")) << hint;
    }
}

}  // namespace
