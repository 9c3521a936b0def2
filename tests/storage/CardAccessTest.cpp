// The facts behind the advice for a card the user may not open: block
// device or image, the device's group and the user's place in it, and where
// the card reader rule is shipped and installed.
#include "StorageTestSupport.h"
#include "storage/platform/CardAccess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "# rule\n";
}

// The first block device under /dev, or nothing (some build machines have none).
std::optional<fs::path> SomeBlockDevice() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode)) return entry.path();
    }
    return std::nullopt;
}

}  // namespace

TEST(CardAccess, AnImageFileIsNoBlockDevice) {
    ScratchDir scratch;
    const std::string image = scratch.File("card.img");
    Touch(image);
    const CardAccessFacts facts = InspectCardAccess(image, {scratch.path() / "share", {}});
    EXPECT_FALSE(facts.blockDevice);
    EXPECT_TRUE(facts.group.empty());
    EXPECT_FALSE(InspectCardAccess(scratch.File("missing.img"), {{}, {}}).blockDevice);
    EXPECT_FALSE(InspectCardAccess("/dev/null", {{}, {}}).blockDevice);  // a character device
}

TEST(CardAccess, FindsTheShippedRuleAndTheInstalledOne) {
    ScratchDir scratch;
    const fs::path shipped = scratch.path() / "share/orbplayer";
    const fs::path etc = scratch.path() / "etc/udev/rules.d";
    const fs::path lib = scratch.path() / "lib/udev/rules.d";
    const CardAccessPaths paths{shipped, {etc, lib}};

    CardAccessFacts facts = InspectCardAccess("/dev/null", paths);
    EXPECT_TRUE(facts.rule.empty());
    EXPECT_FALSE(facts.ruleInstalled);

    Touch(shipped / kCardReaderRuleName);
    Touch(etc / "70-other.rules");
    facts = InspectCardAccess("/dev/null", paths);
    EXPECT_EQ(facts.rule, shipped / kCardReaderRuleName);
    EXPECT_FALSE(facts.ruleInstalled);

    Touch(lib / kCardReaderRuleName);
    EXPECT_TRUE(InspectCardAccess("/dev/null", paths).ruleInstalled);
}

TEST(CardAccess, TheDevicesGroupAndTheUsersPlaceInIt) {
    const std::optional<fs::path> device = SomeBlockDevice();
    if (!device) GTEST_SKIP() << "no block device under /dev";
    struct stat status {};
    ASSERT_EQ(::stat(device->c_str(), &status), 0);

    const CardAccessFacts facts = InspectCardAccess(device->string(), {{}, {}});
    SCOPED_TRACE(device->string());
    EXPECT_TRUE(facts.blockDevice);
    const group* owner = ::getgrgid(status.st_gid);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(facts.group, owner->gr_name);
    EXPECT_EQ(facts.groupMayWrite, (status.st_mode & 060) == 060);
    if (::getegid() == status.st_gid) {
        EXPECT_TRUE(facts.inGroupNow);
    }
    // The user's own group is always among those of the next login.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(facts.user, user->pw_name);
    if (user->pw_gid == status.st_gid) {
        EXPECT_TRUE(facts.inGroupAtLogin);
    }
}

TEST(CardAccess, TheDataFolderIsFoundFromTheProgram) {
    const fs::path folder = ProgramDataFolder();
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_EQ(folder.filename(), "orbplayer");
    EXPECT_EQ(folder, folder.lexically_normal());
}
