/*
 * Checks the two output channels of the debug functions: a log file that is opened and closed
 * explicitly, and standard error, which is switched on through the environment. The log tests
 * share one process-wide log, so each opens it, prints, closes it and then reads the bytes back.
 * The standard-error tests run the printing code in a child process and compare its complete
 * output. Together they fix what a line looks like, where it goes and what happens when there is
 * nowhere to write.
 */
#include "app/DebugPrint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/TestSupport.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchFolder;

class DebugPrintTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::filesystem::path log = folder.path() / "state" / "orbplayer" / "debug.txt";
    // The open log belongs to the process and not to the test object. Closing it here also covers
    // a test that stops early at a failed ASSERT; a log left open would make the next OpenLogFile
    // keep the old file.
    void TearDown() override { CloseLogFile(); }
};

TEST_F(DebugPrintTest, LogFileIsTruncatedPrivateAndGetsLinesUnchanged) {
    std::filesystem::create_directories(log.parent_path());
    testsupport::WriteBytes(log, "old run\n");
    // Readable by others on purpose: truncating the old file without changing its mode would pass
    // the content check but fail the 0600 check below.
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);

    ASSERT_TRUE(OpenLogFile(log.string()));
    EXPECT_TRUE(OpenLogFile((folder.path() / "other.txt").string()));  // already open: kept
    DebugPrint("PlayCtrl::ProcessBufferMode() Seek to %d \n", 42);
    DebugPrint("no line end");
    DebugTrace("debugger only\n");
    CloseLogFile();
    DebugPrint("after close\n");

    EXPECT_EQ(ReadBytes(log), "PlayCtrl::ProcessBufferMode() Seek to 42 \nno line end");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.txt"));
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DebugPrintTest, CreatesTheFolderAndFailsQuietlyWhereItCannot) {
    ASSERT_TRUE(OpenLogFile(log.string()));
    CloseLogFile();
    EXPECT_TRUE(std::filesystem::exists(log));

    testsupport::WriteBytes(folder.path() / "blocker", "");
    // The parent of this path is a plain file, so the folder cannot be created.
    EXPECT_FALSE(OpenLogFile((folder.path() / "blocker" / "debug.txt").string()));
    DebugPrint("goes nowhere but does not fail\n");
}

TEST_F(DebugPrintTest, LongLinesAreCutTo511Bytes) {
    ASSERT_TRUE(OpenLogFile(log.string()));
    const std::string text(600, 'x');
    // The format yields 601 bytes, so the cut also removes the line end and the next output
    // follows directly. The 511 bytes printed after it fit exactly and arrive whole.
    DebugPrint("%s\n", text.c_str());
    DebugPrint("%s", std::string(511, 'y').c_str());
    CloseLogFile();
    EXPECT_EQ(ReadBytes(log), std::string(511, 'x') + std::string(511, 'y'));
}

TEST_F(DebugPrintTest, LinesFromSeveralThreadsNeverInterleave) {
    ASSERT_TRUE(OpenLogFile(log.string()));
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each line is long and made of one letter, so a mixed line shows.
            const std::string body(300, static_cast<char>('a' + t));
            // A line has 1 + 300 + 4 = 305 characters before its end, well below the 511-byte cut.
            // The counter stays four digits wide as long as kLines is at most 10000.
            for (int i = 0; i < kLines; ++i) DebugPrint("%c%s%04d\n", 'a' + t, body.c_str(), i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    CloseLogFile();

    std::string contents = ReadBytes(log);
    std::vector<int> next(kThreads, 0);
    size_t start = 0;
    int lines = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = contents.substr(start, end - start);
        // Checked first, because the index and substr calls below rely on this length.
        ASSERT_EQ(line.size(), 305u) << "line " << lines;
        int thread = line[0] - 'a';
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        // The 301 equal characters are the letter printed by %c and the 300 of the body.
        ASSERT_EQ(line.substr(0, 301), std::string(301, line[0])) << "line " << lines;
        EXPECT_EQ(std::stoi(line.substr(301)), next[thread]++);  // each thread's lines in order
        start = end + 1;
        ++lines;
    }
    // The order check cannot see lines lost at the end of a thread's output; the total of 8 * 400
    // = 3200 can.
    EXPECT_EQ(lines, kThreads * kLines);
}

// One log line and one debugger-only trace, as the modules emit them.
constexpr int kTraceLine = __LINE__ + 3;
void EmitLineAndTrace() {
    DebugPrint("CSourceBoxCtx: record thread start...\n");
    DebugTrace("raw read %d\n", 7);
}

// What one traced program run writes to standard error. The death-test
// child is a fresh process, so the trace switch is read anew from the
// environment given here.
void ExpectStandardError(std::optional<std::string> traceSetting, const std::string& expected) {
    // This style starts the test program again for the child instead of only forking, and the
    // child inherits the variable set on the next line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedEnv trace("ORBPLAYER_TRACE", traceSetting);
    // The exit code carries the state of the switch back to the parent: 1 when the channel is on,
    // 0 when it is off. The flush is needed because _Exit does not promise to write out buffers.
    // Eq compares the complete output, where a plain string would be taken as a pattern to search
    // for.
    EXPECT_EXIT(
        {
            EmitLineAndTrace();
            std::fflush(stderr);
            std::_Exit(DebuggerChannelEnabled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(expected.empty() ? 0 : 1),
        ::testing::Matcher<const std::string&>(::testing::Eq(expected)));
}

TEST(DebugTraceTest, TracesReachStandardErrorOnlyWithOrbplayerTraceSetToOne) {
    // The plain line appears as printed, while the trace is preceded by its file and line.
    // kTraceLine counts three lines down from its own declaration to the DebugTrace call, so
    // adding or removing a line between the two breaks this text.
    const std::string expected = std::string("CSourceBoxCtx: record thread start...\n") + __FILE__ + "(" +
                                 std::to_string(kTraceLine) + "): raw read 7\n";
    ExpectStandardError("1", expected);
    // With the switch off not even the DebugPrint line may reach standard error.
    ExpectStandardError(std::nullopt, "");
    ExpectStandardError("0", "");
    ExpectStandardError("yes", "");
}

}  // namespace
