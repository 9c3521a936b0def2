// The Select Disk dialog's choices: the drive list and its selection, the
// radio buttons, confirming each kind of source and the close box.
#include "frontend/SelectDiskModel.h"

#include <gtest/gtest.h>

namespace {

// Builds a card with just the fields these tests use. The path is copied from driveKey and not
// from the parameter, which has already been moved from. The default size is about 4 GB at 512
// bytes per sector.
CardDevice Card(int number, std::string key, uint64_t sectors = 7'744'512) {
    CardDevice card;
    card.diskNumber = number;
    card.driveKey = std::move(key);
    card.devicePath = card.driveKey;
    card.sectors = sectors;
    return card;
}

// Positions in this list are what Selection() and PickDrive() work with: 0 is /dev/sdb and 1 is
// /dev/mmcblk0.
std::vector<CardDevice> TwoCards() { return {Card(0, "/dev/sdb"), Card(1, "/dev/mmcblk0")}; }

}  // namespace

// Sizes are in decimal gigabytes: 62,333,952 sectors of 512 bytes are 31,914,983,424 bytes, shown
// as 31.9 GB. Without a vendor and model, their part of the label is dropped together with its
// spaces.
TEST(SelectDiskModel, DriveLabelNamesTheDeviceTheReaderAndTheSize) {
    CardDevice reader = Card(0, "/dev/sdb", 62'333'952);
    reader.vendor = "Generic";
    reader.model = "SD Reader";
    EXPECT_EQ(DriveLabel(reader), "/dev/sdb  Generic SD Reader  (31.9 GB)");
    EXPECT_EQ(DriveLabel(Card(2, "/home/me/card.img", 8'388'608)), "/home/me/card.img  (4.3 GB)");
}

// The remembered drive is looked up by its key. A key that is no longer in the list falls back to
// the first drive, and an empty list gives -1, not 0.
TEST(SelectDiskModel, StartsOnTheFirstDriveOrTheOneChosenLastTime) {
    EXPECT_EQ(SelectDiskModel(TwoCards(), {}).Selection(), 0);
    EXPECT_EQ(SelectDiskModel(TwoCards(), {"/dev/mmcblk0"}).Selection(), 1);
    EXPECT_EQ(SelectDiskModel(TwoCards(), {"/dev/gone"}).Selection(), 0);
    EXPECT_EQ(SelectDiskModel({}, {"/dev/sdb"}).Selection(), -1);
    EXPECT_EQ(SelectDiskModel(TwoCards(), {}).Kind(), WindowSourceKind::kCard);
}

TEST(SelectDiskModel, PickingADriveSwitchesBackToTheCard) {
    SelectDiskModel model(TwoCards(), {});
    model.FileBrowsed();
    EXPECT_EQ(model.Kind(), WindowSourceKind::kFile);
    model.PickDrive(1);
    EXPECT_EQ(model.Kind(), WindowSourceKind::kCard);
    EXPECT_EQ(model.Selection(), 1);
    model.ChooseKind(WindowSourceKind::kList);
    model.FolderBrowsed(false);  // cancelled
    EXPECT_EQ(model.Kind(), WindowSourceKind::kList);
    // Back to the card first, so that the switch made by a completed folder choice can be seen.
    model.ChooseKind(WindowSourceKind::kCard);
    model.FolderBrowsed(true);
    EXPECT_EQ(model.Kind(), WindowSourceKind::kList);
}

TEST(SelectDiskModel, AnAddedImageIsSelectedAndListedOnce) {
    SelectDiskModel model(TwoCards(), {});
    model.FileBrowsed();
    model.AddImage(Card(5, "/tmp/card.img"));
    EXPECT_EQ(model.Drives().size(), 3u);
    EXPECT_EQ(model.Selection(), 2);
    EXPECT_EQ(model.Kind(), WindowSourceKind::kCard);
    // Moves the selection away, so that adding the same image again must select the existing row 2
    // and not just leave the selection alone.
    model.PickDrive(0);
    model.AddImage(Card(5, "/tmp/card.img"));
    EXPECT_EQ(model.Drives().size(), 3u);
    EXPECT_EQ(model.Selection(), 2);
}

TEST(SelectDiskModel, ConfirmingAFileOrAFolderGivesAListOfOne) {
    SelectDiskModel model(TwoCards(), {});
    model.ChooseKind(WindowSourceKind::kFile);
    // The folder is filled in, but with kFile chosen just the file path counts. An empty one is
    // refused without a message, unlike a missing drive.
    EXPECT_FALSE(model.Confirm("", "/backup/", "").accepted);
    EXPECT_EQ(model.Confirm("", "/backup/", "").message, std::nullopt);
    const ConfirmOutcome file = model.Confirm("/clips/a.avi", "/backup/", "secret");
    ASSERT_TRUE(file.accepted);
    // A single file is passed on as a list with one name, so the kind changes from kFile to kList.
    // The password typed is dropped, as it belongs to a card.
    EXPECT_EQ(file.choice.kind, WindowSourceKind::kList);
    EXPECT_EQ(file.choice.sourceName, "/clips/a.avi");
    EXPECT_EQ(file.choice.names, std::vector<std::string>{"/clips/a.avi"});
    EXPECT_FALSE(file.choice.card.has_value());
    EXPECT_EQ(file.choice.password, "");

    model.ChooseKind(WindowSourceKind::kList);
    // With kList chosen the roles are reversed: the file path is ignored and the empty folder is
    // what refuses.
    EXPECT_FALSE(model.Confirm("/clips/a.avi", "", "").accepted);
    const ConfirmOutcome folder = model.Confirm("/clips/a.avi", "/backup/", "");
    ASSERT_TRUE(folder.accepted);
    EXPECT_EQ(folder.choice.kind, WindowSourceKind::kList);
    EXPECT_EQ(folder.choice.names, std::vector<std::string>{"/backup/"});
}

// With no drive there is nothing to open, and the user gets a message. With one, the choice
// carries the card and the password and leaves the names empty, even though a file path was
// passed.
TEST(SelectDiskModel, ConfirmingACardNeedsADrive) {
    const ConfirmOutcome none = SelectDiskModel({}, {}).Confirm("", "", "");
    EXPECT_FALSE(none.accepted);
    EXPECT_EQ(none.message, user_message::kSelectDisk);

    SelectDiskModel model(TwoCards(), {});
    model.PickDrive(1);
    const ConfirmOutcome card = model.Confirm("/clips/a.avi", "", "1234");
    ASSERT_TRUE(card.accepted);
    EXPECT_EQ(card.choice.kind, WindowSourceKind::kCard);
    ASSERT_TRUE(card.choice.card.has_value());
    EXPECT_EQ(card.choice.card->diskNumber, 1);
    EXPECT_EQ(card.choice.password, "1234");
    EXPECT_TRUE(card.choice.names.empty());
}

// Closing without confirming still reports the selected drive, in the form that the constructor
// takes as its remembered drives. With no drives the list is empty.
TEST(SelectDiskModel, TheCloseBoxKeepsTheDriveShown) {
    SelectDiskModel model(TwoCards(), {});
    model.PickDrive(1);
    EXPECT_EQ(model.ChosenDrivesOnClose(), std::vector<std::string>{"/dev/mmcblk0"});
    EXPECT_TRUE(SelectDiskModel({}, {}).ChosenDrivesOnClose().empty());
}
