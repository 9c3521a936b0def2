/*
 * Drives DiskFileIO through opening, writing, seeking, reading and closing on scratch files, and
 * checks the results with a separate reader of the same file. The tests pin down the failure
 * values, the reads that give the full count or nothing, and the number of system calls behind a
 * write. Each test owns its folder and stream, so the tests can run in any order. The write-call
 * counter is the one value that spans the whole process.
 */
#include "StorageTestSupport.h"
#include "storage/DiskFileIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using storage_test::ReadFileBytes;
using storage_test::ScratchDir;

TEST(DiskFileIO, WithoutAStreamEveryOperationReportsItsFailureValue) {
    ScratchDir dir;
    DiskFileIO file;
    EXPECT_EQ(file.Open(dir.File("missing.avi"), "rb"), 0);
    EXPECT_FALSE(file.IsOpen());
    char buffer[4] = {};
    // The failure values differ: Read and Write give 0, Seek and Tell give -1. Close gives 0 here
    // just as it does after a successful session.
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write(buffer, 4), 0);
    EXPECT_EQ(file.Seek(0, FileIOInstance::kBegin), -1);
    EXPECT_EQ(file.Tell(FileIOInstance::kEnd), -1);
    EXPECT_EQ(file.Close(), 0);
}

TEST(DiskFileIO, WritesAreFlushedAndReadsAreAllOrNothing) {
    ScratchDir dir;
    const std::string path = dir.File("backup.avi");
    DiskFileIO file;
    ASSERT_NE(file.Open(path, "w+b"), 0);
    EXPECT_EQ(file.Write("RIFF0123", 8), 8);
    EXPECT_EQ(file.Write("x", 0), 0);
    // The block is on disk before the stream is closed.
    EXPECT_EQ(ReadFileBytes(path, 0, 100).size(), 8u);

    EXPECT_EQ(file.Tell(FileIOInstance::kCurrent), 8);
    EXPECT_EQ(file.Tell(FileIOInstance::kEnd), 8);
    EXPECT_EQ(file.Position(), 8u) << "Tell(kEnd) moves back to where it was";

    EXPECT_EQ(file.Seek(4, FileIOInstance::kBegin), 4);
    // Two back from 4 is 2. In "RIFF0123" the four bytes from there are F, F, 0, 1, and reading
    // them leaves the position at 6.
    EXPECT_EQ(file.Seek(-2, FileIOInstance::kCurrent), 2);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::memcmp(buffer, "FF01", 4), 0);
    EXPECT_EQ(file.AtEnd(), 0);
    EXPECT_EQ(file.Read(buffer, 8), 0u) << "only 2 bytes are left: no partial count";
    // Asking for more than is left sets the end state, yet LastError stays 0: running short does
    // not count as an error.
    EXPECT_NE(file.AtEnd(), 0);
    EXPECT_EQ(file.LastError(), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
}

TEST(DiskFileIO, OpeningAgainClosesTheStreamAlreadyOpen) {
    ScratchDir dir;
    DiskFileIO file;
    ASSERT_NE(file.Open(dir.File("a.avi"), "wb"), 0);
    ASSERT_EQ(file.Write("first", 5), 5);
    ASSERT_NE(file.Open(dir.File("b.avi"), "wb"), 0);
    ASSERT_EQ(file.Write("second", 6), 6);
    // No Close was called on a.avi, yet its 5 bytes are there. The end position of 6 then shows
    // that the stream now belongs to b.avi.
    EXPECT_EQ(ReadFileBytes(dir.File("a.avi"), 0, 10).size(), 5u);
    EXPECT_EQ(file.Tell(FileIOInstance::kEnd), 6);
}

namespace {

// Write calls this process has made so far (task I/O accounting), or -1
// where the system does not count them.
long WriteCallsSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

}  // namespace

TEST(DiskFileIO, AWriteReachesTheFileInOneWriteCallAndLargerBlocksWhole) {
    if (WriteCallsSoFar() < 0) GTEST_SKIP() << "/proc/self/io does not count write calls here";
    ScratchDir dir;
    const std::string path = dir.File("backup.avi");
    struct Case {
        size_t bytes;
        bool oneCall;
    };
    const Case cases[] = {
        {1, true},
        {4097, true},
        {200000, true},
        {DiskFileIO::kWriteBufferBytes, true},
        {3 * DiskFileIO::kWriteBufferBytes + 5, false},
    };
    DiskFileIO file;
    ASSERT_NE(file.Open(path, "w+b"), 0);
    uint64_t written = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> block(c.bytes);
        // The pattern runs on over block borders, so the finished file must equal one pattern from
        // offset 0.
        for (size_t i = 0; i < block.size(); ++i) block[i] = storage_test::PatternByte(written + i);
        const long before = WriteCallsSoFar();
        ASSERT_EQ(file.Write(block.data(), static_cast<uint32_t>(block.size())), static_cast<int32_t>(block.size()));
        if (c.oneCall) {
            EXPECT_EQ(WriteCallsSoFar() - before, 1) << c.bytes << " bytes";
        }
        written += block.size();
        EXPECT_EQ(file.Position(), written);
    }
    // The file holds every block in order, and reads back through the same stream.
    const std::vector<uint8_t> whole = ReadFileBytes(path, 0, static_cast<size_t>(written) + 1);
    // One byte more than was written is requested, so surplus data at the end would show up in the
    // size.
    ASSERT_EQ(whole.size(), written);
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(whole[i], storage_test::PatternByte(i)) << "byte " << i;
    }
    ASSERT_EQ(file.Seek(4096, FileIOInstance::kBegin), 4096);
    uint8_t byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, storage_test::PatternByte(4096));
    EXPECT_EQ(file.Close(), 0);
}
