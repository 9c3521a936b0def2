// Card passwords never reach the trace log file nor standard error (where
// the debugger traces go with ORBPLAYER_TRACE=1), neither as text nor as
// their digests, whatever the password operations end in: set, verified,
// changed, refused, on a card too small, on a card that cannot be opened or
// written.
#include "FaultTestSupport.h"
#include "cardprep/CardPrepTestSupport.h"

#include "app/DebugPrint.h"
#include "mkcard/Card.h"
#include "cardprep/Md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace cardprep_test;

namespace {

class Secrets : public CardPrepTest {};

}  // namespace

TEST_F(Secrets, NoPasswordNorItsDigestReachesTheLogFileOrStandardError) {
    // The fourth password holds a two-byte UTF-8 character, so the search is not limited to ASCII
    // text.
    const std::vector<std::string> passwords = {"TopSecret123", "WrongGuess456", "Another789", "K\xC3\xBCste-2024",
                                                "1234"};
    mkcard::Card::create(image, 1);
    ASSERT_GE(catalogue.RegisterImage(image), 0);
    const std::string small = dir.File("small.img");
    MakeSparseImage(small, kGiB);
    ASSERT_GE(catalogue.RegisterImage(small), 0);
    // This path is neither created nor registered, which makes the operations on it end in
    // kFailed.
    const std::string gone = dir.File("gone.img");

    const std::string log = dir.File("state/orbplayer/debug.txt");
    ASSERT_TRUE(OpenLogFile(log));
    std::string traces;
    {
        // The capture lives only in this block, so its text is copied to traces before the block
        // ends.
        storage_test::TraceCapture capture;
        CDiskSystem disk(catalogue, Options());
        using enum CardPrepCode;
        // The calls build on each other. The card's password becomes passwords[0] here; the two
        // refused changes must leave it so, because the next change succeeds only with
        // passwords[0] as the old one. From then on passwords[3] is valid.
        EXPECT_EQ(disk.SetPassword(image, "", passwords[0]).code, kDone);
        EXPECT_EQ(disk.VerifyPassword(image, passwords[1]).code, kPasswordWrong);
        EXPECT_EQ(disk.SetPassword(image, passwords[1], passwords[2]).code, kOldPasswordWrong);
        EXPECT_EQ(disk.SetPassword(image, "", passwords[2]).code, kOldPasswordMissing);
        EXPECT_EQ(disk.SetPassword(image, passwords[0], passwords[3]).code, kDone);
        EXPECT_EQ(disk.VerifyPassword(image, passwords[3]).code, kDone);
        EXPECT_EQ(disk.VerifyPassword(small, passwords[4]).code, kCardTooSmall);
        EXPECT_EQ(disk.SetPassword(small, passwords[4], passwords[0]).code, kCardTooSmall);
        EXPECT_EQ(disk.VerifyPassword(gone, passwords[4]).code, kFailed);
        EXPECT_EQ(disk.SetPassword(gone, passwords[4], passwords[0]).code, kFailed);
        system.AddDisk({"loop0", false, 0, "7:0", "", "", ""});
        // The mount table below lists loop0, and loop0 is backed by this image, so the image
        // counts as a mounted card.
        system.SetLoopBackingFile("loop0", std::filesystem::canonical(image).string());
        system.SetMounts(system.DevicePath("loop0") + " /mnt/card vfat rw 0 0\n");
        // The old password given is the right one, so the failure comes from the mount and not
        // from a password check.
        EXPECT_EQ(disk.SetPassword(image, passwords[3], passwords[4]).code, kFailed) << "a mounted card is not written";
        traces = capture.Text();
    }
    CloseLogFile();
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty log would pass the searches below without proving anything.
    ASSERT_FALSE(logged.empty()) << "the operations were logged";

    for (const std::string& password : passwords) {
        std::vector<std::string> secrets{password};
        // A digest that could not be made is skipped, so each password gives one to three strings
        // to look for, in both the log and the traces.
        for (const auto& digest : {Cmd5Capi::Digest8Bit(password), Cmd5Capi::DigestUtf16Prefix(password)})
            if (digest) secrets.push_back(*digest);
        for (const std::string& secret : secrets) {
            EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in the log file:\n" << logged;
            EXPECT_EQ(traces.find(secret), std::string::npos) << secret << " on standard error:\n" << traces;
        }
    }
}
