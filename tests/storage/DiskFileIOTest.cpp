#include "StorageTestSupport.h"
#include "storage/DiskFileIO.h"

#include <gtest/gtest.h>

#include <cstring>

using storage_test::ReadFileBytes;
using storage_test::ScratchDir;

TEST(DiskFileIO, WithoutAStreamEveryOperationReportsItsFailureValue) {
    ScratchDir dir;
    DiskFileIO file;
    EXPECT_EQ(file.Open(dir.File("missing.avi"), "rb"), 0);
    EXPECT_FALSE(file.IsOpen());
    char buffer[4] = {};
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
    EXPECT_EQ(file.Seek(-2, FileIOInstance::kCurrent), 2);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::memcmp(buffer, "FF01", 4), 0);
    EXPECT_EQ(file.AtEnd(), 0);
    EXPECT_EQ(file.Read(buffer, 8), 0u) << "only 2 bytes are left: no partial count";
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
    EXPECT_EQ(ReadFileBytes(dir.File("a.avi"), 0, 10).size(), 5u);
    EXPECT_EQ(file.Tell(FileIOInstance::kEnd), 6);
}
