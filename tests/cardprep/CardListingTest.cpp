// The card listing: readers with a recorder card (with and without a
// password), with another card and without a medium, the cards' mounts, and
// the card images that are not listed.
#include "CardPrepTestSupport.h"
#include "cardprep/CardListing.h"
#include "mkcard/Card.h"

#include <gtest/gtest.h>

using namespace cardprep_test;

namespace {

class CardListing : public CardPrepTest {
protected:
    // A disk of the fake system whose device node is a card image.
    void AddCard(const storage_test::FakeSystem::Disk& disk, uint64_t bytes) {
        storage_test::FakeSystem::Disk d = disk;
        // The sector count in `disk` is replaced by one worked out from the byte size: 4 GiB gives
        // 8388608 sectors, and 0 bytes gives the 0 sectors of a reader without a medium.
        d.sectors = bytes / 512;
        system.AddDisk(d);
    }
};

TEST_F(CardListing, ShowsEachReaderWithACardAsAUserSeesIt) {
    const std::string sd = system.DevicePath("mmcblk0");
    const std::string usb = system.DevicePath("sdb");
    const std::string other = system.DevicePath("sdd");
    // The size measured on this image is also the one given to the USB reader's disk below.
    const uint64_t size = mkcard::Card::create(sd, 2).image().size();
    mkcard::CardOptions locked;
    locked.slots = 2;
    locked.settings.passwordDigest = mkcard::passwordDigest("secret");
    mkcard::Card::create(usb, locked);
    MakeSparseImage(other, 4 * kGiB);
    MakeImage(4 * kGiB);  // registered while the program runs: not listed

    AddCard({"mmcblk0", false, 0, "179:0", "", "SD32G", "SD"}, size);
    system.AddPartition("mmcblk0", "mmcblk0p1", 1, 245760, "179:1");
    AddCard({"sdb", true, 0, "8:16", "Generic", "USB3.0 CRW-SD", ""}, size);
    AddCard({"sdc", true, 0, "8:32", "Generic", "Empty slot", ""}, 0);
    AddCard({"sdd", true, 0, "8:48", "Generic", "Camera card", ""}, 4 * kGiB);
    // The mount table writes a space in a path as octal \040, so the listing has to turn it back
    // into "DR DISK". The line names the partition's device, which is why the card itself shows no
    // mount point further down.
    system.SetMounts(system.DevicePath("mmcblk0p1") + " /media/me/DR\\040DISK vfat rw 0 0\n");
    // The disks, the partition and the mount table are all in place before the catalogue is
    // refreshed, and the listing is taken from it afterwards.
    catalogue.Refresh();

    const std::vector<ListedCard> cards = ListCards(catalogue);
    // Four disks and one registered image exist; sdc has no sectors and the image is left out,
    // which leaves three. The test has to stop here on another count, because the checks below
    // index up to cards[2].
    ASSERT_EQ(cards.size(), 3u) << "a reader without a medium and a card image are not listed";

    EXPECT_EQ(cards[0].devicePath, sd);
    EXPECT_EQ(cards[0].model, "SD32G");
    EXPECT_EQ(cards[0].bytes, size);
    EXPECT_TRUE(cards[0].recorderCard);
    EXPECT_EQ(cards[0].password, CardPasswordState::kNone);
    EXPECT_TRUE(cards[0].note.empty()) << cards[0].note;
    EXPECT_TRUE(cards[0].mountPoints.empty());
    ASSERT_EQ(cards[0].partitions.size(), 1u);
    EXPECT_EQ(cards[0].partitions[0].devicePath, system.DevicePath("mmcblk0p1"));
    // The partition was added with 245760 sectors, so 125829120 bytes, or 120 MiB, are expected.
    EXPECT_EQ(cards[0].partitions[0].bytes, 245760u * 512);
    EXPECT_EQ(cards[0].partitions[0].mountPoints, std::vector<std::string>{"/media/me/DR DISK"});

    EXPECT_EQ(cards[1].devicePath, usb);
    EXPECT_EQ(cards[1].vendor, "Generic");
    EXPECT_EQ(cards[1].model, "USB3.0 CRW-SD");
    EXPECT_TRUE(cards[1].recorderCard);
    EXPECT_EQ(cards[1].password, CardPasswordState::kSet);
    EXPECT_STREQ(CardPasswordStateName(cards[1].password), "set");
    EXPECT_EQ(CDiskSystem(catalogue).VerifyPassword(usb, "secret").code, CardPrepCode::kDone)
        << "the same card, to the tools";

    EXPECT_EQ(cards[2].devicePath, other);
    EXPECT_FALSE(cards[2].recorderCard);
    // A card without the recorder's format gets kUnknown and not kNone, which is kept for a
    // recorder card that has no password.
    EXPECT_EQ(cards[2].password, CardPasswordState::kUnknown);
    EXPECT_TRUE(cards[2].note.empty()) << "it was read: it simply is no recorder card";
}

}  // namespace
