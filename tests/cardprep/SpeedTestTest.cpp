// SpeedTest: figures from the last 128 MiB of an image whose bytes are the
// same afterwards; the progress and the message the user is shown.
#include "CardPrepTestSupport.h"
#include "app/Language.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cardprep_test;

namespace {

// Runs the speed test on an image with known content and compares checksums from before and after,
// since the test writes to a card whose recordings must survive. The image is larger than 2 GiB,
// so the tested area starts at a byte offset that does not fit a signed 32-bit number. The text
// shown to the user is checked separately with fixed figures.
class SpeedTestOnImage : public CardPrepTest {};

constexpr uint64_t kCardBytes = 2 * kGiB + 256 * 1024 * 1024;
constexpr uint64_t kArea = kCardBytes - 128 * 1024 * 1024;
// 2010 blocks of 64 KiB, 10 read and 2000 written. This ends 38 blocks short of the card's end.
constexpr uint64_t kTouched = 10 * 65536 + 2000 * 65536;

}  // namespace

TEST_F(SpeedTestOnImage, MeasuresWithoutChangingTheCard) {
    MakeImage(kCardBytes);
    // Content in the read area, across the write area, behind it and in sector 0.
    const uint64_t offsets[] = {
        0, kArea, kArea + 10 * 65536 - 100, kArea + 64 * 1024 * 1024 + 7, kArea + kTouched - 300, kArea + kTouched};
    for (uint64_t offset : offsets) {
        std::vector<uint8_t> bytes(4096);
        // The pattern depends on the absolute offset, so the last two patches, which overlap,
        // agree on the bytes they share.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = storage_test::PatternByte(offset + i);
        storage_test::PatchFile(image, offset, bytes);
    }
    // The extra 4096 bytes take in the patch that starts right behind the write area.
    const std::string area = Md5OfRange(image, kArea, kTouched + 4096);
    const std::string first = Md5OfRange(image, 0, 4096);

    CDiskSystem disk(catalogue, Options());
    std::vector<int> progress;
    const CardPrepResult<SpeedTestResult> measured =
        disk.SpeedTest(image, [&](int percent) { progress.push_back(percent); });
    ASSERT_TRUE(measured.status.Ok()) << measured.status.Describe();
    const SpeedTestResult& result = measured.value;

    EXPECT_EQ(Md5OfRange(image, kArea, kTouched + 4096), area);
    EXPECT_EQ(Md5OfRange(image, 0, 4096), first);
    EXPECT_GT(result.readKBytesPerSecond, 0u);
    EXPECT_GT(result.writeBytesPerMillisecond, 0u);
    // One call for each of the 2000 written blocks.
    ASSERT_EQ(progress.size(), 2000u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(SpeedTestMessageText, ShowsBothSpeedsWithTheCataloguesLabels) {
    const LangId previous = g_LanguageID.exchange(kLangEnglish);
    SpeedTestResult result;
    result.readKBytesPerSecond = 19876;
    result.writeBytesPerMillisecond = 8123;
    // Bytes per millisecond equal thousands of bytes per second, so the write figure is shown
    // without conversion. This is an EXPECT, so the language is restored below even if the text
    // differs.
    EXPECT_EQ(SpeedTestMessage(result), "Read speed :19876 kB/sec  Write speed :8123 kB/sec");
    g_LanguageID = previous;
}
