// The backup's read-ahead of chunks: whatever run of chunks is asked for,
// the bytes are the card's; a window that cannot be read gives nothing for
// the rest of the recording, so that the job reads each chunk alone.
#include "JobsTestSupport.h"

#include "SourceCtx/ChunkReadAhead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t kWindow = ChunkReadAhead::kWindowBytes;

// A card image of `size` bytes whose every byte tells its position.
std::vector<uint8_t> MakeImage(const std::string& path, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 4093);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

}  // namespace

TEST(ChunkReadAhead, RunsOfChunksGiveTheCardsBytes) {
    jobs_test::ScratchDir dir;
    const std::string image = dir.File("card.img");
    const uint64_t end = 3 * uint64_t{kWindow} + 5120;  // where the recording's chunks end
    const std::vector<uint8_t> card = MakeImage(image, end + 2048);
    CStoReader reader;
    ASSERT_TRUE(reader.OpenFile(image, DeviceAccess::kRead));

    const struct {
        const char* what;
        uint64_t position;
        uint32_t count;
    } reads[] = {
        {"first chunk", 512, 10240},
        {"the next one, from the window", 512 + 10240, 20480},
        {"the same chunk again", 512 + 10240, 20480},
        {"across the window's end", kWindow - 1024, 8192},
        {"back before the window", 1024, 4096},
        {"larger than a window", kWindow, kWindow + 4096},
        {"up to where the chunks end", end - 4096, 4096},
        {"one sector past the chunks' end", end, 512},
    };
    ChunkReadAhead readAhead;
    readAhead.Start(end);
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        const std::span<const uint8_t> bytes = readAhead.Bytes(reader, r.position, r.count);
        ASSERT_EQ(bytes.size(), r.count);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), card.begin() + static_cast<ptrdiff_t>(r.position)));
    }
}

TEST(ChunkReadAhead, AWindowThatCannotBeReadGivesNothingUntilTheNextRecording) {
    jobs_test::ScratchDir dir;
    const std::string image = dir.File("card.img");
    const std::vector<uint8_t> card = MakeImage(image, 4 * uint64_t{kWindow});
    CStoReader reader;
    ASSERT_TRUE(reader.OpenFile(image, DeviceAccess::kRead));
    ChunkReadAhead readAhead;
    readAhead.Start(card.size());
    ASSERT_EQ(readAhead.Bytes(reader, 0, 4096).size(), 4096u);

    // The card shrinks behind the first window: the next window would run
    // past its end, although the chunk asked for is still there.
    std::filesystem::resize_file(image, kWindow + kWindow / 2);
    EXPECT_TRUE(readAhead.Bytes(reader, kWindow, 4096).empty());
    EXPECT_TRUE(readAhead.Bytes(reader, 4096, 4096).empty()) << "not even from the window read before";

    readAhead.Start(kWindow + 8192);
    const std::span<const uint8_t> bytes = readAhead.Bytes(reader, kWindow, 4096);
    ASSERT_EQ(bytes.size(), 4096u) << "the next recording reads ahead again, up to its own end";
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), card.begin() + kWindow));

    std::filesystem::resize_file(image, 0);
    readAhead.Start(card.size());
    EXPECT_TRUE(readAhead.Bytes(reader, 0, 512).empty()) << "an empty card";
}
