// The facade's own rules: source URLs, speed labels and the presentation
// settings it hands the video output.
#include "frontend/KVCtrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One facade goes through all the cases, so each URL must also replace the flag and address left
// by the one before. The order matters: the last case, "car2:/3", lacks the second slash and gives
// flag 0 and an empty address, yet the check after the loop expects SourceUrl() to hold that text.
TEST(FacadeSourceUrl, SchemeCar2InAnyCaseNamesACard) {
    struct Case {
        const char* url;
        int flag;
        const char* address;
    };
    const Case cases[] = {
        {"car2://3", 1, "3"}, {"CAR2://3", 1, "3"},      {"  car2://12 \t", 1, "12"},
        {"file://x", 0, "x"}, {"no scheme here", 0, ""}, {"car2:/3", 0, ""},
    };
    KVCtrl facade;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(facade.SetSourceUrl(c.url), c.flag);
        EXPECT_EQ(facade.IsCardSource(), c.flag == 1);
        EXPECT_EQ(facade.SourceAddress(), c.address);
    }
    EXPECT_EQ(facade.SourceUrl(), "car2:/3");
}

TEST(FacadeSourceUrl, LongAddressIsCut) {
    KVCtrl facade;
    facade.SetSourceUrl("car2://" + std::string(300, '7'));
    EXPECT_EQ(facade.SourceAddress(), std::string(KVCtrl::kSourceAddressLimit, '7'));
}

TEST(FacadeSpeedLabels, SpeedIndexMapsToLabel) {
    const char* expected[] = {"X1/5", "X1/4", "X1/3", "X1/2", "X1", "X2", "X3", "X4", "X5"};
    for (int speed = 0; speed < 9; ++speed)
        EXPECT_STREQ(SpeedLabelName(SpeedLabelForSpeed(speed)), expected[speed]) << speed;
    // Speeds count from the slowest, labels do not: speed 4 is X1 with label 1, speed 6 is X3 with
    // label 3. Speed 9 is past the end and gives -1.
    EXPECT_EQ(SpeedLabelForSpeed(4), 1);
    EXPECT_EQ(SpeedLabelForSpeed(6), 3);
    EXPECT_EQ(SpeedLabelForSpeed(9), -1);
    EXPECT_STREQ(SpeedLabelName(0), "X0");
    // An unknown label must give an empty string, as EXPECT_STREQ would fail on a null pointer.
    EXPECT_STREQ(SpeedLabelName(10), "");
}

TEST(FacadePresentation, StartsWithTheDocumentedSettings) {
    KVCtrl facade;
    const PresentationSettings settings = facade.Presentation();
    EXPECT_EQ(settings.channel, 0);
    EXPECT_FALSE(settings.rotate180);
    EXPECT_TRUE(settings.stretch);
    EXPECT_EQ(settings.brightness, 0);
    EXPECT_EQ(settings.speedLabel, 1);
    EXPECT_EQ(settings.speedLabelSize, 168);
    EXPECT_FALSE(facade.IsCardSource());

    facade.SetChannel(2);
    facade.SetRotation(true);
    facade.SetStretch(false);
    // Three different values, one negative, reveal swapped or clamped arguments.
    facade.SetColour(10, -20, 30);
    // This takes a label, not a speed index, so 7 comes back unchanged.
    facade.SetSpeedLabel(7);
    const PresentationSettings changed = facade.Presentation();
    EXPECT_EQ(changed.channel, 2);
    EXPECT_TRUE(changed.rotate180);
    EXPECT_FALSE(changed.stretch);
    EXPECT_EQ(changed.brightness, 10);
    EXPECT_EQ(changed.contrast, -20);
    EXPECT_EQ(changed.saturation, 30);
    EXPECT_EQ(changed.speedLabel, 7);
}

}  // namespace
