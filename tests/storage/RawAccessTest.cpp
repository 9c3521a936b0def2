// Raw access on plain image files: the window reads of QDiskFileIO with
// their sector cache, its writes, and the raw readers' positioning, traces
// and independence.
#include "StorageTestSupport.h"
#include "storage/CStoReader.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"
#include "storage/RawDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>

using namespace storage_test;

namespace {

// 128 sectors of 512 bytes.
constexpr uint64_t kImageSize = 65536;

// Gives each test a fresh pattern image and a catalogue that looks at a fake system tree. Members
// are initialised in the order they are declared, and system, catalogue, card and image each use
// an earlier one, so dir has to stay first.
class RawAccess : public testing::Test {
protected:
    void SetUp() override { WritePatternFile(image, kImageSize); }

    // The offset counts from the start of the image, not of a window, so callers add the window
    // base to a position.
    static std::vector<uint8_t> Pattern(uint64_t offset, size_t count) {
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i) bytes[i] = PatternByte(offset + i);
        return bytes;
    }

    ScratchDir dir;
    FakeSystem system{dir.path() / "system"};
    DeviceCatalogue catalogue{system.Paths()};
    QDiskSystem card{catalogue};
    std::string image = dir.File("plain.img");
};

// One row of an ordered script: deviceReads depends on what the earlier rows left in the sector
// cache, so rows cannot be moved or dropped on their own.
struct ReadStep {
    uint64_t position;
    uint32_t count;
    uint64_t deviceReads;  // device reads this step needs
};

}  // namespace

TEST_F(RawAccess, WindowReadsUseOneDeviceReadPerRequestAndTheSectorCache) {
    // With 512-byte sectors, 500 + 10 = 510 stays inside sector 0, while 505 + 10 = 515 spills
    // into sector 1. 508 + 4 = 512 just fits.
    const ReadStep steps[] = {
        {500, 10, 1},                  // inside sector 0: one sector, into the cache
        {505, 10, 1},                  // crosses into sector 1: two sectors through a temporary buffer
        {505, 4, 0},                   // inside the cached sector
        {0, 4, 0},       {508, 4, 0},  // ends exactly at the cached sector's end
        {510, 4, 1},                   // crosses again
        {0, 4, 0},                     // ... and the temporary buffer left the cache alone
        {4096, 4096, 1},               // aligned whole sectors: straight into the caller's buffer
        {4100, 4, 1},                  // ... so the cache does not hold that sector
        {4100, 8, 0},    {0, 4, 1},    // the cache holds one sector only
    };
    // 1536 is three whole sectors, so positions fall on the same sector borders as with base 0 and
    // the same read counts apply. A new reader for each base starts with nothing cached.
    for (uint64_t base : {uint64_t{0}, uint64_t{1536}}) {
        SCOPED_TRACE("window base " + std::to_string(base));
        QDiskFileIO file(card);
        ASSERT_TRUE(file.OpenFile(image, DeviceAccess::kRead));
        file.SetWindow(base, 16384);
        for (const ReadStep& step : steps) {
            SCOPED_TRACE("read of " + std::to_string(step.count) + " at " + std::to_string(step.position));
            std::vector<uint8_t> buffer(step.count);
            const uint64_t before = file.DeviceReadCount();
            ASSERT_EQ(file.Seek(static_cast<int64_t>(step.position), FileIOInstance::kBegin),
                      static_cast<int64_t>(step.position));
            ASSERT_EQ(file.Read(buffer.data(), step.count), step.count);
            EXPECT_EQ(file.DeviceReadCount() - before, step.deviceReads);
            EXPECT_EQ(buffer, Pattern(base + step.position, step.count));
            EXPECT_EQ(file.Position(), step.position + step.count);
        }
    }
}

TEST_F(RawAccess, AReadNeverReturnsBytesFromBeyondTheWindowOrTheDevice) {
    QDiskFileIO file(card);
    ASSERT_TRUE(file.OpenFile(image, DeviceAccess::kRead));
    // The window covers image bytes 1024 to 3071. The image has data after that, so a read that
    // ignored the window's end would succeed and be noticed.
    file.SetWindow(1024, 2048);
    std::vector<uint8_t> buffer(16, 0xEE);

    file.Seek(2040, FileIOInstance::kBegin);
    EXPECT_EQ(file.Read(buffer.data(), 8), 8u) << "up to the window's last byte";

    // 2044 + 8 = 2052 is four bytes over the window size. The request is refused as a whole:
    // position, device read count and buffer all stay as they were.
    file.Seek(2044, FileIOInstance::kBegin);
    const uint64_t reads = file.DeviceReadCount();
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 8), 0u) << "four bytes would come from the next window";
    EXPECT_EQ(file.Position(), 2044u);
    EXPECT_EQ(file.DeviceReadCount(), reads);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));

    // A window that runs past the end of the device.
    file.SetWindow(kImageSize - 512, 4096);
    // There is no Seek before this read. Only the first 512 bytes of the window exist on the
    // image, so the read can succeed only if SetWindow moved the position away from 2044.
    EXPECT_EQ(file.Read(buffer.data(), 16), 16u);
    TraceCapture traces;
    // 256 + 512 = 768 fits the 4096-byte window but passes the image's last byte, 512 into it. So
    // the failure comes from the device read, with EIO and a trace, and not from the window check.
    file.Seek(256, FileIOInstance::kBegin);
    std::vector<uint8_t> large(512, 0xEE);
    EXPECT_EQ(file.Read(large.data(), 512), 0u);
    EXPECT_EQ(file.Position(), 256u);
    EXPECT_EQ(file.LastError(), EIO);
    EXPECT_NE(traces.Text().find("QDiskFileIO::ReadDevice - ReadFile GetLastError= 5\n"), std::string::npos);
}

TEST_F(RawAccess, SeekIsAbsoluteAndTheEndIsTheWindowSize) {
    QDiskFileIO file(card);
    ASSERT_TRUE(file.OpenFile(image, DeviceAccess::kRead));
    file.SetWindow(0, 8192);
    uint8_t buffer[300];
    ASSERT_EQ(file.Read(buffer, 300), 300u);
    // The position is 300 by now, so a relative seek would have given 400.
    EXPECT_EQ(file.Seek(100, FileIOInstance::kCurrent), 100);
    EXPECT_EQ(file.Position(), 100u) << "origin 1 is not relative";
    // The offset of 5 is ignored and the window size comes back, which makes this call a size
    // query.
    EXPECT_EQ(file.Seek(5, FileIOInstance::kEnd), 8192);
    EXPECT_EQ(file.Position(), 100u) << "origin 2 moves nothing";
    EXPECT_EQ(file.Tell(FileIOInstance::kEnd), 8192);
    EXPECT_EQ(file.Tell(FileIOInstance::kBegin), 100);
    EXPECT_EQ(file.Seek(-1, FileIOInstance::kBegin), -1);
    EXPECT_EQ(file.AtEnd(), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(RawAccess, OpenByNameAcceptsOnlyReadAndWriteModes) {
    QDiskFileIO file(card);
    EXPECT_EQ(file.Open("PICT0001", "a"), 0);
    EXPECT_EQ(file.Open("PICT0001", nullptr), 0);
    // "rb" is an accepted mode, so this open fails at the lookup of the name and not at the mode
    // check as the two before it do.
    EXPECT_EQ(file.Open("PICT0001", "rb"), 0) << "no card open: no recordings";
    EXPECT_TRUE(card.OpenFiles().empty());
}

TEST_F(RawAccess, WritesGoToWindowBasePlusPositionInWholeSectorsInsideTheWindow) {
    QDiskFileIO file(card);
    ASSERT_TRUE(file.OpenFile(image, DeviceAccess::kReadWrite));
    file.SetWindow(1024, 2048);

    uint8_t cached[4];
    ASSERT_EQ(file.Read(cached, 4), 4u);  // the cache now holds the window's first sector

    const std::vector<uint8_t> block(512, 0xAB);
    // The read left the position at 4. A write has to start on a sector boundary, so the position
    // must go back to 0 first.
    file.Seek(0, FileIOInstance::kBegin);
    ASSERT_EQ(file.Write(block.data(), 512), 512);
    EXPECT_EQ(file.Position(), 512u);
    EXPECT_EQ(ReadFileBytes(image, 1024, 512), block);
    // The sector after the written one, at 1024 + 512, must still hold the pattern.
    EXPECT_EQ(ReadFileBytes(image, 1536, 4), Pattern(1536, 4));

    file.Seek(0, FileIOInstance::kBegin);
    ASSERT_EQ(file.Read(cached, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(cached, cached + 4), std::vector<uint8_t>(4, 0xAB)) << "the cache saw the write";

    const std::vector<uint8_t> twoSectors(1024, 0xCD);
    // 1536 + 1024 = 2560 exceeds the window size of 2048. The first of the two sectors would fit,
    // but the write is refused as a whole, and the check of the image below covers both.
    file.Seek(1536, FileIOInstance::kBegin);
    EXPECT_EQ(file.Write(twoSectors.data(), 1024), -1) << "the second sector lies in the next window";
    EXPECT_EQ(file.Position(), 1536u);
    file.Seek(100, FileIOInstance::kBegin);
    EXPECT_EQ(file.Write(block.data(), 512), -1) << "not on a sector boundary";
    EXPECT_EQ(ReadFileBytes(image, 1024 + 1536, 1024), Pattern(1024 + 1536, 1024));
    // A write of 512 bytes at position 100 would have run to 612, which is 100 bytes into this
    // second sector.
    EXPECT_EQ(ReadFileBytes(image, 1536, 512), Pattern(1536, 512)) << "unchanged by the refused write";
}

TEST_F(RawAccess, ReadersOfOneImageKeepTheirOwnPositions) {
    QDiskFileIO first(card);
    QDiskFileIO second(card);
    CStoReader third(catalogue);
    ASSERT_TRUE(first.OpenFile(image, DeviceAccess::kRead));
    ASSERT_TRUE(second.OpenFile(image, DeviceAccess::kRead));
    ASSERT_TRUE(third.OpenFile(image, DeviceAccess::kRead));
    first.SetWindow(0, 32768);
    second.SetWindow(32768, 32768);
    std::vector<uint8_t> a(700), b(700), c(512);
    // 40 steps of 700 bytes make 28000, which stays inside each 32768-byte window, so no read is
    // refused for its range.
    for (uint64_t step = 0; step < 40; ++step) {
        // The pointer is set before the other two readers run and used after them. If the readers
        // shared one file offset, their reads would move it and the third comparison would fail.
        ASSERT_TRUE(third.SetDevicePointer64((step * 512) % kImageSize));
        ASSERT_EQ(first.Read(a.data(), 700), 700u);
        ASSERT_EQ(second.Read(b.data(), 700), 700u);
        ASSERT_TRUE(third.ReadDevice(c.data(), 512));
        ASSERT_EQ(a, Pattern(step * 700, 700));
        ASSERT_EQ(b, Pattern(32768 + step * 700, 700));
        ASSERT_EQ(c, Pattern((step * 512) % kImageSize, 512));
    }

    // The same from two threads at once.
    auto reader = [&](uint64_t base, bool* ok) {
        // Each thread opens its own reader, and the two share only the card object. The outcome
        // goes into a bool, which the main thread checks once both threads are joined.
        QDiskFileIO file(card);
        *ok = file.OpenFile(image, DeviceAccess::kRead);
        file.SetWindow(base, 32768);
        std::vector<uint8_t> buffer(333);
        for (uint64_t i = 0; i < 2000 && *ok; ++i) {
            // Positions advance by 97 and wrap below 32435, so a read of 333 bytes always ends
            // inside the window.
            const uint64_t at = (i * 97) % (32768 - 333);
            file.Seek(static_cast<int64_t>(at), FileIOInstance::kBegin);
            *ok = file.Read(buffer.data(), 333) == 333 && buffer == Pattern(base + at, 333);
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread t1(reader, 0, &ok1);
    std::thread t2(reader, 32768, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST_F(RawAccess, SetDevicePointer64MovesDownToTheSectorAndTraces) {
    RawDevice device(RawTraceStyle::kQDiskFileIO, catalogue);
    ASSERT_TRUE(device.OpenFile(image, DeviceAccess::kRead));
    {
        TraceCapture traces;
        // 1000 lies in the sector that starts at 512. The trace prints that address in
        // hexadecimal, as 200.
        ASSERT_TRUE(device.SetDevicePointer64(1000));
        EXPECT_NE(traces.Text().find("QDiskFileIO::WriteDevice - repair address = 200\n"), std::string::npos);
    }
    EXPECT_EQ(device.DevicePointer(), 512u);
    uint8_t sector[512];
    ASSERT_TRUE(device.ReadDevice(sector, 512));
    EXPECT_EQ(std::vector<uint8_t>(sector, sector + 512), Pattern(512, 512));
    // Reading 512 bytes moves the pointer on from 512 to 1024.
    EXPECT_EQ(device.DevicePointer(), 1024u);

    TraceCapture traces;
    // 2^63 is the first value that a signed 64-bit file offset cannot hold.
    EXPECT_FALSE(device.SetDevicePointer64(1ull << 63));
    EXPECT_NE(traces.Text().find("QDiskFileIO::WriteDevice - address = 8000000000000000 error=16\n"),
              std::string::npos);
}

TEST_F(RawAccess, CStoReaderRefusesOffsetsBeyondTheDiskWithoutMoving) {
    CStoReader reader(catalogue);
    EXPECT_FALSE(reader.SetDevicePointer64(0)) << "nothing open";
    ASSERT_TRUE(reader.OpenFile(image, DeviceAccess::kRead));
    EXPECT_EQ(reader.DiskSizeBytes(), kImageSize);
    ASSERT_TRUE(reader.SetDevicePointer64(4096));

    TraceCapture traces;
    // One byte past the end is refused, while the end itself is accepted below. After both
    // refusals the pointer must still be at 4096.
    EXPECT_FALSE(reader.SetDevicePointer64(kImageSize + 1));
    EXPECT_FALSE(reader.SetDevicePointer64(1ull << 63));
    EXPECT_EQ(reader.DevicePointer(), 4096u);
    EXPECT_TRUE(reader.SetDevicePointer64(kImageSize)) << "the end itself is allowed";
    EXPECT_TRUE(reader.SetDevicePointer64(1000));
    EXPECT_EQ(reader.DevicePointer(), 512u);
    const std::string text = traces.Text();
    EXPECT_NE(text.find("repair address = 200\n"), std::string::npos);
    EXPECT_EQ(text.find("QDiskFileIO"), std::string::npos) << "CStoReader traces carry no prefix";
}

TEST_F(RawAccess, TracesOfFailedOpensReadsAndWritesDependOnTheReader) {
    RawDevice qdisk(RawTraceStyle::kQDiskFileIO, catalogue);
    CStoReader sto(catalogue);
    TraceCapture traces;
    EXPECT_FALSE(qdisk.OpenFile(dir.File("missing.img"), DeviceAccess::kRead));
    EXPECT_FALSE(sto.OpenFile(dir.File("missing.img"), DeviceAccess::kRead));
    EXPECT_FALSE(qdisk.OpenDevice(7, DeviceAccess::kRead));
    EXPECT_FALSE(qdisk.OpenVolume(image, DeviceAccess::kRead)) << "not registered";
    EXPECT_FALSE(qdisk.WriteDevice("x", 1));
    EXPECT_FALSE(sto.WriteDevice("x", 1));
    const std::string text = traces.Text();
    EXPECT_NE(text.find("QDiskFileIO::OpenFile - CreateFile GetLastError= 2\n"), std::string::npos);
    // Error numbers in these traces are hexadecimal: ENODEV is 19 on Linux, printed as 13.
    EXPECT_NE(text.find("QDiskFileIO::OpenDevice - CreateFile GetLastError= 13\n"), std::string::npos)
        << "no catalogue entry 7 (ENODEV)";
    EXPECT_NE(text.find("QDiskFileIO::OpenVolume - CreateFile GetLastError= 13\n"), std::string::npos);
    EXPECT_NE(text.find("QDiskFileIO::WriteDevice - m_hDevice == INVALID_HANDLE_VALUE\n"), std::string::npos);
    // The "): " picks out the CStoReader trace, since the other reader has " - " in that place.
    EXPECT_NE(text.find("): m_hDevice == INVALID_HANDLE_VALUE\n"), std::string::npos);
    // The three expected hits are the failed OpenFile, OpenDevice and OpenVolume of qdisk. The
    // failed open of sto must add none.
    size_t openTraces = 0;
    for (size_t at = text.find("CreateFile"); at != std::string::npos; at = text.find("CreateFile", at + 1)) {
        ++openTraces;
    }
    EXPECT_EQ(openTraces, 3u) << "CStoReader writes no open traces";

    // Once the image is registered, the OpenVolume call that failed above succeeds, and entry 0
    // can be opened as a device.
    ASSERT_EQ(catalogue.RegisterImage(image), 0);
    EXPECT_TRUE(qdisk.OpenVolume(image, DeviceAccess::kRead));
    EXPECT_TRUE(qdisk.OpenDevice(0, DeviceAccess::kRead));

    ASSERT_TRUE(sto.OpenFile(image, DeviceAccess::kRead));
    // This second capture can start only because traces.Text() has already ended the first one.
    TraceCapture writeTraces;
    EXPECT_FALSE(sto.WriteDevice("x", 1)) << "opened for reading";
    EXPECT_EQ(sto.LastError(), EBADF);
    EXPECT_NE(writeTraces.Text().find("): WriteDevice GetLastError= 9\n"), std::string::npos);
}

// Tries a named pipe, a character device and a directory. Opening a pipe for reading normally
// waits for a writer, and there is none here, so the test would hang if OpenFile blocked on it.
TEST_F(RawAccess, OnlyBlockDevicesAndRegularFilesAreOpened) {
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CStoReader reader(catalogue);
    for (const std::string& path : {fifo, std::string("/dev/null"), dir.path().string()}) {
        SCOPED_TRACE(path);
        for (DeviceAccess access : {DeviceAccess::kRead, DeviceAccess::kReadWrite}) {
            EXPECT_FALSE(reader.OpenFile(path, access));
            EXPECT_FALSE(reader.IsOpen());
        }
    }
}

TEST_F(RawAccess, OpenFileForWritingCreatesTheFile) {
    CStoReader reader(catalogue);
    const std::string path = dir.File("new.img");
    // Opening for reading must fail while the file is missing; only the read-write open creates
    // it.
    EXPECT_FALSE(reader.OpenFile(path, DeviceAccess::kRead));
    ASSERT_TRUE(reader.OpenFile(path, DeviceAccess::kReadWrite));
    const std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(reader.SetDevicePointer64(0));
    ASSERT_TRUE(reader.WriteDevice(sector.data(), 512));
    reader.Close();
    // 1024 bytes are requested and one sector must come back, which also proves that the new file
    // is exactly 512 bytes long.
    EXPECT_EQ(ReadFileBytes(path, 0, 1024), sector);
}
