/*
 * Checks how settings are written to ini files and read back: layout, encoding, matching of names,
 * and what a refused or failed write leaves behind. The fixture gives each test an empty scratch
 * folder, so no ini file exists until the test makes one, through WriteProfileString or as raw
 * bytes through WriteBytes. Results are judged by reading values back or by comparing the whole
 * file with bytes from Utf16LE, which puts a byte-order mark in front by default. The last test
 * calls the text encoding functions directly.
 */
#include "app/ProfileFile.h"
#include "app/TextEncoding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/TestSupport.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::Utf16LE;
using testsupport::WriteBytes;

// Swaps the two bytes of each unit that Utf16LE made. The mark turns with the rest, FF FE to FE
// FF, and "[" goes from 5B 00 to 00 5B.
std::string Utf16BE(std::u16string_view text) {
    std::string bytes = Utf16LE(text);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

class ProfileFileTest : public ::testing::Test {
protected:
    // Must stay above ini: members are initialised in order of declaration, and ini takes its
    // value from folder.path().
    ScratchFolder folder;
    std::filesystem::path ini = folder.path() / "Default_Folder.ini";
};

TEST_F(ProfileFileTest, NewFileIsUtf16LEWithBomAndCrlfAndReadsBack) {
    ASSERT_TRUE(WriteProfileString(ini, "GoogleMap", "Enable", "1"));
    ASSERT_TRUE(WriteProfileString(ini, "GSensor", "Enable", "0"));
    // GoogleMap is no longer the last section here, so this key has to be inserted before
    // [GSensor], not added at the end of the file.
    ASSERT_TRUE(WriteProfileString(ini, "GoogleMap", "Select", "1"));
    ASSERT_TRUE(WriteProfileString(ini, "FolderPath", "Path", "/home/jörg/Clips 日本/"));
    ASSERT_TRUE(WriteProfileString(ini, "GoogleMap", "Enable", "0"));

    EXPECT_EQ(ReadBytes(ini), Utf16LE(u"[GoogleMap]\r\nEnable=0\r\nSelect=1\r\n"
                                      u"[GSensor]\r\nEnable=0\r\n"
                                      u"[FolderPath]\r\nPath=/home/jörg/Clips 日本/\r\n"));
    EXPECT_EQ(ReadProfileString(ini, "FolderPath", "Path", ""), "/home/jörg/Clips 日本/");
    EXPECT_EQ(ReadProfileString(ini, "GoogleMap", "Select", ""), "1");
    EXPECT_EQ(ReadProfileString(ini, "GoogleMap", "Enable", ""), "0");
}

// A file as Windows' profile functions and a user's editor leave it: BOM,
// CRLF, sections in another order, other letter case, blanks around names
// and values, quoted values, a duplicate section and keys the program does
// not know.
const std::u16string kWindowsFile =
    u"; written on Windows\r\n"
    u"[System]\r\n"
    u"languageid=1049\r\n"
    u"\r\n"
    u"[FOLDERPATH]\r\n"
    u"  Path = \"D:\\Clips\\\" \r\n"
    u"[googlemap]\r\n"
    u"Enable=yes\r\n"
    u"Zoom=12\r\n"
    u"ShowInfo=1\r\n"
    u"\r\n"
    u"[Vendor]\r\n"
    u"Model=DVR-2\r\n"
    u"[GoogleMap]\r\n"
    u"Select=1\r\n";

TEST_F(ProfileFileTest, ReadsAWindowsMadeFile) {
    WriteBytes(ini, Utf16LE(kWindowsFile));
    EXPECT_EQ(ReadProfileString(ini, "System", "LanguageID", "NULL"), "1049");
    EXPECT_EQ(ReadProfileString(ini, "FolderPath", "Path", ""), "D:\\Clips\\");
    EXPECT_EQ(ReadProfileString(ini, "GoogleMap", "Enable", ""), "yes");
    EXPECT_EQ(ReadProfileInt(ini, "GoogleMap", "ShowInfo", 0), 1);
    // Only the first of two sections of one name counts, as on Windows.
    EXPECT_EQ(ReadProfileString(ini, "GoogleMap", "Select", "none"), "none");
    EXPECT_EQ(ReadProfileString(ini, "GSensor", "Enable", "default"), "default");
    EXPECT_EQ(ReadProfileString(ini, "Vendor", "model", ""), "DVR-2");
}

TEST_F(ProfileFileTest, WriteChangesOneLineAndKeepsEverythingElse) {
    WriteBytes(ini, Utf16LE(kWindowsFile));
    ASSERT_TRUE(WriteProfileString(ini, "GoogleMap", "Enable", "0"));
    // The first section of that name has no Select, so the line is added there, after ShowInfo=1
    // and ahead of the blank line. Select=1 in the second section stays, since reads do not look
    // there either.
    ASSERT_TRUE(WriteProfileString(ini, "googleMAP", "Select", "0"));
    ASSERT_TRUE(WriteProfileString(ini, "GSensor", "Enable", "1"));
    EXPECT_EQ(ReadBytes(ini), Utf16LE(u"; written on Windows\r\n"
                                      u"[System]\r\n"
                                      u"languageid=1049\r\n"
                                      u"\r\n"
                                      u"[FOLDERPATH]\r\n"
                                      u"  Path = \"D:\\Clips\\\" \r\n"
                                      u"[googlemap]\r\n"
                                      u"Enable=0\r\n"
                                      u"Zoom=12\r\n"
                                      u"ShowInfo=1\r\n"
                                      u"Select=0\r\n"
                                      u"\r\n"
                                      u"[Vendor]\r\n"
                                      u"Model=DVR-2\r\n"
                                      u"[GoogleMap]\r\n"
                                      u"Select=1\r\n"
                                      u"[GSensor]\r\n"
                                      u"Enable=1\r\n"));
}

TEST_F(ProfileFileTest, ReadsEightBitUtf8AndOtherLineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string path;
    };
    // The Windows-1252 case has the lone byte F6 for ö. The r after it is no continuation byte, so
    // the text is not valid UTF-8 and is read as eight-bit; the value still comes back as UTF-8,
    // C3 B6.
    const Case cases[] = {
        {"UTF-8 with LF", "[FolderPath]\nPath=/home/jörg/\n", "/home/jörg/"},
        {"UTF-8 with BOM and CR", "\xEF\xBB\xBF[FolderPath]\rPath=/a/b/\r", "/a/b/"},
        {"Windows-1252", "[FolderPath]\r\nPath=/home/j\xF6rg/\r\n", "/home/jörg/"},
        {"UTF-16BE with BOM", Utf16BE(u"[FolderPath]\nPath=/x/"), "/x/"},
        {"UTF-16LE without final line end", Utf16LE(u"[FolderPath]\r\nPath=/y/"), "/y/"},
    };
    for (const Case& c : cases) {
        WriteBytes(ini, c.bytes);
        EXPECT_EQ(ReadProfileString(ini, "FolderPath", "Path", "?"), c.path) << c.name;
    }
}

TEST_F(ProfileFileTest, DamagedUtf16KeepsTheReadableLines) {
    // A lone surrogate and an odd trailing byte.
    WriteBytes(ini, Utf16LE(u"[A]\r\nBad=x\xD800y\r\nGood=1\r\n") + "Z");
    EXPECT_EQ(ReadProfileString(ini, "A", "Good", ""), "1");
    // EF BF BD is U+FFFD in UTF-8: the surrogate becomes one replacement character, and its
    // neighbours x and y survive.
    EXPECT_EQ(ReadProfileString(ini, "A", "Bad", ""), "x\xEF\xBF\xBDy");
}

// F6 B3 9E 87 would decode to 0x1B3787, above the last code point 0x10FFFF. The write adds only
// [GSensor], yet it must cope with that line too and leave the path in front of it readable.
TEST_F(ProfileFileTest, BytesPastUnicodeInAnotherLineDoNotStopTheWrite) {
    // Sequences shaped like UTF-8 but past U+10FFFF, in a file without a mark
    // (read as Windows-1252) and in one marked UTF-8 (replaced).
    const std::string junk = "[System]\xF6\xB3\x9E\x87ge = 2\r\n";
    for (const std::string& bytes : {junk, "\xEF\xBB\xBF" + junk}) {
        WriteBytes(ini, "[FolderPath]\r\nPath=/a/\r\n" + bytes);
        ASSERT_TRUE(WriteProfileString(ini, "GSensor", "Enable", "1"));
        EXPECT_EQ(ReadProfileString(ini, "FolderPath", "Path", "?"), "/a/");
        EXPECT_EQ(ReadProfileString(ini, "GSensor", "Enable", "?"), "1");
    }
}

TEST_F(ProfileFileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(ReadProfileString(ini, "System", "LanguageID", "NULL"), "NULL");
    EXPECT_EQ(ReadProfileInt(ini, "GoogleMap", "ShowInfo", 7), 7);
    EXPECT_FALSE(std::filesystem::exists(ini));
}

// In none of these cases does a key that is present fall back to the default: "abc", an empty
// value and "-3" give 0, not -1. Digits count up to the first other character, so "12abc" is 12. A
// number too large is held at INT_MAX; wrapping to 32 bits would give 1215752191.
TEST_F(ProfileFileTest, IntegerValues) {
    const std::pair<const char*, int> cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", 0}, {" 7 ", 7}, {"99999999999", INT_MAX},
    };
    for (const auto& [text, value] : cases) {
        ASSERT_TRUE(WriteProfileString(ini, "GoogleMap", "ShowInfo", text));
        EXPECT_EQ(ReadProfileInt(ini, "GoogleMap", "ShowInfo", -1), value) << text;
    }
}

TEST_F(ProfileFileTest, RefusesValuesThatCannotBeStoredAndLeavesTheFile) {
    ASSERT_TRUE(WriteProfileString(ini, "FolderPath", "Path", "/good/"));
    const std::string before = ReadBytes(ini);
    EXPECT_FALSE(WriteProfileString(ini, "FolderPath", "Path", "/evil/\r\n[System]\r\nLanguageID=1"));
    EXPECT_FALSE(WriteProfileString(ini, "FolderPath", "Path", "/not-utf8-\xFF/"));
    // A ] would close the section header early, an = would cut the key at Pa, and a blank name has
    // nothing left once the blanks around it are dropped.
    EXPECT_FALSE(WriteProfileString(ini, "Folder]Path", "Path", "x"));
    EXPECT_FALSE(WriteProfileString(ini, "FolderPath", "Pa=th", "x"));
    EXPECT_FALSE(WriteProfileString(ini, "FolderPath", " ", "x"));
    EXPECT_EQ(ReadBytes(ini), before);
}

TEST_F(ProfileFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    ASSERT_TRUE(WriteProfileString(ini, "FolderPath", "Path", "/good/"));
    const std::string before = ReadBytes(ini);
    {
        // Sixteen bytes cannot hold even the mark and the header [FolderPath], which take 2 + 24
        // bytes in UTF-16. The inner braces lift the limit before the checks.
        testsupport::FileSizeLimit limit(16);
        EXPECT_FALSE(WriteProfileString(ini, "FolderPath", "Path", "/a/much/longer/folder/name/"));
    }
    EXPECT_EQ(ReadBytes(ini), before);
    // One entry means the ini file alone; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProfileFileTest, WriteCreatesTheFolderAndFailsWhereNoneCanBe) {
    std::filesystem::path nested = folder.path() / "config" / "orbplayer" / "Default_Folder.ini";
    EXPECT_TRUE(WriteProfileString(nested, "System", "LanguageID", "1033"));
    EXPECT_EQ(ReadProfileString(nested, "System", "LanguageID", ""), "1033");

    WriteBytes(folder.path() / "blocker", "a file where a folder should be");
    EXPECT_FALSE(WriteProfileString(folder.path() / "blocker" / "Default_Folder.ini", "System", "LanguageID", "1033"));
}

TEST_F(ProfileFileTest, KeepsModeAndWritesThroughSymbolicLinks) {
    std::filesystem::path real = folder.path() / "real.ini";
    ASSERT_TRUE(WriteProfileString(real, "A", "B", "1"));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, ini);

    ASSERT_TRUE(WriteProfileString(ini, "A", "B", "2"));
    // A write that put a new file in place of ini would remove the link and leave real.ini at 1;
    // this check and the next catch that.
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(ReadProfileString(real, "A", "B", ""), "2");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(TextEncodingTest, Utf8ValidityAndUtf16Encoding) {
    EXPECT_TRUE(IsValidUtf8("plain ÄÖÜ 中文 😀"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // an encoded surrogate
    EXPECT_FALSE(IsValidUtf8("\xF6\xB3\x9E\x87"));  // past U+10FFFF: no UTF-16 file can hold it
    // U+1F600 lies above U+FFFF and takes the pair D83D DE00, so the bytes after the mark are 61
    // 00 3D D8 00 DE.
    EXPECT_EQ(EncodeUtf16LEWithBom("a😀"), Utf16LE(u"a😀"));
    EXPECT_EQ(EncodeUtf16LEWithBom("\xFF"), std::nullopt);
}

}  // namespace
