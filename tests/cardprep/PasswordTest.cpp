// Card password: the two digest forms against md5sum, and set, verify,
// change and remove on a card made by the recorder simulator.
#include "CardPrepTestSupport.h"
#include "mkcard/Card.h"
#include "cardprep/Md5.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace cardprep_test;
using storage_test::ReadFileBytes;

namespace {

// md5sum of these bytes, as md5sum prints it.
std::string Md5sum(const std::string& folder, const std::string& bytes) {
    const std::string file = folder + "/md5sum-input";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before md5sum reads it. Binary mode and trunc keep zero bytes intact and drop the input
    // of an earlier call.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ToolRun run = RunTool("md5sum", {file});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // md5sum prints 32 hex digits, then the file name; the digits are the result.
    return run.output.substr(0, 32);
}

// Each test starts with a simulator card that has no password. settingsAddress comes from the
// card's own table address, so it holds for the card size used here.
class Password : public CardPrepTest {
protected:
    void SetUp() override {
        mkcard::Card card = mkcard::Card::create(image, 1);
        settingsAddress = card.tableAddress() + 0x2400;
        ASSERT_GE(catalogue.RegisterImage(image), 0);
    }

    // The digest is stored as 32 characters of hex text, not as 16 binary bytes, so it can be
    // compared directly with what Md5sum returns.
    std::string StoredDigest() {
        const std::vector<uint8_t> bytes = ReadFileBytes(image, settingsAddress, 32);
        return std::string(bytes.begin(), bytes.end());
    }

    uint64_t settingsAddress = 0;
};

}  // namespace

TEST(PasswordDigest, BothFormsEqualMd5sumOfTheirBytes) {
    storage_test::ScratchDir dir;
    struct Case {
        const char* password;  // UTF-8
        std::string eightBit;  // the Windows-1252 bytes
        // Holds zero bytes, so the values are built with an explicit length; a plain literal would
        // end at the first zero.
        std::string utf16;     // the UTF-16LE bytes
    };
    // The last two passwords have no Windows-1252 form and become one question mark each, even the
    // one that takes two UTF-16 code units. The literals of the euro case are split because the 5
    // would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"secret", "secret", std::string("s\0e\0c\0r\0e\0t\0", 12)},
        {"", "", ""},
        {"p\xC3\xA4ss", "p\xE4ss", std::string("p\0\xE4\0s\0s\0", 8)},
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5",
         std::string("\xAC\x20"
                     "5\0",
                     4)},
        {"\xC4\x81", "?", std::string("\x01\x01", 2)},
        {"\xF0\x9F\x94\x91", "?", std::string("\x3D\xD8\x11\xDD", 4)},
    };
    // Halving the byte count gives the number of code units. For "secret" that is 6 of 12 bytes,
    // so the UTF-16 digest covers s, e and c with their zero bytes and leaves out the second half
    // of the password.
    for (const Case& c : cases) {
        EXPECT_EQ(Cmd5Capi::Digest8Bit(c.password), Md5sum(dir.path(), c.eightBit)) << c.password;
        // The first n bytes of the UTF-16 text, n = its UTF-16 code units.
        EXPECT_EQ(Cmd5Capi::DigestUtf16Prefix(c.password), Md5sum(dir.path(), c.utf16.substr(0, c.utf16.size() / 2)))
            << c.password;
    }
    // A fixed value ties the digest down independently of the md5sum tool.
    EXPECT_EQ(Cmd5Capi::Digest8Bit("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
    EXPECT_EQ(Cmd5Capi::Digest8Bit("a\xFF"
                                   "b"),
              Cmd5Capi::Digest8Bit("a\xEF\xBF\xBD"
                                   "b"))
        << "a byte outside UTF-8 is one replacement character";
}

// One card goes from no password to "secret", to "n3w" and back to none. Each step needs the state
// left by the one before, so the order matters.
TEST_F(Password, SetVerifyChangeAndRemove) {
    CDiskSystem disk(catalogue, Options());
    const std::vector<uint8_t> before = ReadFileBytes(image, settingsAddress, 512);
    EXPECT_EQ(disk.VerifyPassword(image, "anything").code, CardPrepCode::kDone)
        << "a card without password accepts any";

    const CardPrepStatus set = disk.SetPassword(image, "", "secret");
    ASSERT_EQ(set.code, CardPrepCode::kDone) << set.Describe();
    EXPECT_EQ(StoredDigest(), Md5sum(dir.path(), "secret"));
    std::vector<uint8_t> after = ReadFileBytes(image, settingsAddress, 512);
    EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), after.begin() + 32)) << "only bytes 0 to 31 change";

    EXPECT_EQ(disk.VerifyPassword(image, "secret").code, CardPrepCode::kDone);
    EXPECT_EQ(disk.VerifyPassword(image, "Secret").code, CardPrepCode::kPasswordWrong);
    EXPECT_EQ(disk.VerifyPassword(image, "").code, CardPrepCode::kPasswordWrong);

    // An empty old password and a wrong one are told apart by different codes, though both are
    // refused.
    EXPECT_EQ(disk.SetPassword(image, "", "other").code, CardPrepCode::kOldPasswordMissing)
        << "a password is set; the old one is needed";
    EXPECT_EQ(disk.SetPassword(image, "wrong", "other").code, CardPrepCode::kOldPasswordWrong);
    EXPECT_EQ(StoredDigest(), Md5sum(dir.path(), "secret")) << "refusals write nothing";

    ASSERT_EQ(disk.SetPassword(image, "secret", "n3w").code, CardPrepCode::kDone);
    EXPECT_EQ(disk.VerifyPassword(image, "secret").code, CardPrepCode::kPasswordWrong);
    EXPECT_EQ(disk.VerifyPassword(image, "n3w").code, CardPrepCode::kDone);

    ASSERT_EQ(disk.SetPassword(image, "n3w", "").code, CardPrepCode::kDone) << "an empty new password removes it";
    // No password is stored as 32 zero bytes, not as the digest of an empty text.
    EXPECT_EQ(StoredDigest(), std::string(32, '\0'));
    EXPECT_EQ(disk.VerifyPassword(image, "whatever").code, CardPrepCode::kDone);
    EXPECT_EQ(disk.SetPassword(image, "n3w", "x").code, CardPrepCode::kOldPasswordWrong)
        << "an old password given where none is set";
    after = ReadFileBytes(image, settingsAddress, 512);
    // The whole sector is compared, so removing the password restores the settings exactly as they
    // were.
    EXPECT_EQ(after, before);
}

TEST_F(Password, TheUtf16FormAndTheEmptyPasswordsDigestAreAcceptedAsOldPasswords) {
    CDiskSystem disk(catalogue, Options());
    const std::string password =
        "K\xC3\xBC"
        "ste";  // "Küste"
    const std::string utf16Digest = *Cmd5Capi::DigestUtf16Prefix(password);
    // If the two forms were equal, accepting the password would not show that the UTF-16 form is
    // recognized.
    ASSERT_NE(utf16Digest, *Cmd5Capi::Digest8Bit(password));
    // The digest is patched in directly because SetPassword itself stores the 8-bit form.
    storage_test::PatchFile(image, settingsAddress, std::vector<uint8_t>(utf16Digest.begin(), utf16Digest.end()));
    EXPECT_EQ(disk.VerifyPassword(image, password).code, CardPrepCode::kDone);
    // Old and new password are the same: the old one is accepted by its UTF-16 digest, and the
    // write replaces that digest.
    ASSERT_EQ(disk.SetPassword(image, password, password).code, CardPrepCode::kDone);
    EXPECT_EQ(StoredDigest(), *Cmd5Capi::Digest8Bit(password)) << "stored anew in the 8-bit form";

    const std::string empty = *Cmd5Capi::Digest8Bit("");
    storage_test::PatchFile(image, settingsAddress, std::vector<uint8_t>(empty.begin(), empty.end()));
    // An empty old password is accepted here, while a card with a real password answers
    // kOldPasswordMissing to it.
    EXPECT_EQ(disk.SetPassword(image, "", "fresh").code, CardPrepCode::kDone)
        << "the stored digest of the empty password";
    EXPECT_EQ(disk.VerifyPassword(image, "fresh").code, CardPrepCode::kDone);
}

TEST_F(Password, PasswordsNeverReachTheLog) {
    CDiskSystem disk(catalogue, Options());
    storage_test::TraceCapture capture;
    ASSERT_EQ(disk.SetPassword(image, "", "TopSecret123").code, CardPrepCode::kDone);
    const CardPrepStatus wrong = disk.VerifyPassword(image, "WrongGuess456");
    EXPECT_EQ(wrong.code, CardPrepCode::kPasswordWrong);
    const CardPrepStatus wrongOld = disk.SetPassword(image, "WrongGuess456", "Another789");
    EXPECT_EQ(wrongOld.code, CardPrepCode::kOldPasswordWrong);
    // The status texts are searched as well as the trace, since a caller may show or log them. The
    // three words cover a password that was set, a wrong guess and a new password that was
    // refused.
    const std::string traces = capture.Text() + wrong.Describe() + wrongOld.Describe();
    for (const char* secret : {"TopSecret123", "WrongGuess456", "Another789"}) {
        EXPECT_EQ(traces.find(secret), std::string::npos) << traces;
    }
}
