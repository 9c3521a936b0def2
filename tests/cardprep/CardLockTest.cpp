// One operation at a time on a card, whatever name reaches it: an operation
// that names the card another way while a format runs waits for the format.
#include "CardPrepTestSupport.h"
#include "cardprep/PcVolumeTemplate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace cardprep_test;

namespace {

class CardLock : public CardPrepTest {};

}  // namespace

TEST_F(CardLock, AnOperationOnACardThatIsBeingFormattedWaitsForTheFormat) {
    MakeImage(4 * kGiB);
    const std::string alias = dir.File("alias.img");
    std::filesystem::create_symlink(image, alias);
    CDiskSystem disk(catalogue, Options());

    // The check starts at the format's first progress, once the format has
    // opened the card; had it not waited, it would read a card half
    // formatted and end before the format's last step.
    std::atomic<bool> formatEnded{false};
    std::thread check;
    CardPrepStatus checked;
    bool checkSawTheEnd = false;
    const CardPrepStatus formatted = disk.FormatCard(image, BuildPcVolumeTemplate(), [&](int percent) {
        if (!check.joinable()) {
            check = std::thread([&] {
                checked = disk.VerifyPassword(alias, "");
                checkSawTheEnd = formatEnded.load();
            });
        }
        if (percent == 100) formatEnded = true;
    });
    ASSERT_TRUE(check.joinable());
    check.join();
    EXPECT_TRUE(formatted.Ok()) << formatted.Describe();
    EXPECT_TRUE(checkSawTheEnd) << "the password check ran while the card was formatted";
    EXPECT_EQ(checked.code, CardPrepCode::kDone) << checked.Describe();
}
