// The 624-byte job record: its byte image and the limits of its texts.
#include "SourceCtx/JobRecord.h"

#include <gtest/gtest.h>

// The field positions come from the bytes checked here: four 32-bit numbers at 0, 4, 8 and 12, the
// path at 16 and the name at 524. Numbers are stored low byte first, so -2 becomes FE FF FF FF and
// 0x01020304 begins with 04.
TEST(JobRecord, ByteImageHasTheFieldsAtTheirOffsets) {
    JobRecord record;
    record.firstSlot = 7;
    record.listPosition = -2;
    record.skip = 0x01020304;
    record.count = 3;
    ASSERT_TRUE(record.SetPath("/home/ü/F2024-05-17-08-30-00"));
    ASSERT_TRUE(record.SetName("Trip"));
    const std::array<uint8_t, JobRecord::kSize> bytes = record.Encode();

    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[7], 0xFF);
    EXPECT_EQ(bytes[8], 0x04);
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(bytes[12], 3);
    EXPECT_EQ(bytes[16], '/');
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[16 + 2 * 6], 0xFC) << "U+00FC as one UTF-16 unit";
    EXPECT_EQ(bytes[16 + 2 * 6 + 1], 0x00);
    // The name takes one byte per letter, unlike the path: Trip fills 524 to 527 and the zero
    // stands at 528.
    EXPECT_EQ(bytes[524], 'T');
    EXPECT_EQ(bytes[528], 0);

    const JobRecord back = JobRecord::Decode(bytes);
    EXPECT_EQ(back.firstSlot, 7);
    EXPECT_EQ(back.listPosition, -2);
    EXPECT_EQ(back.skip, 0x01020304);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.Path(), "/home/ü/F2024-05-17-08-30-00");
    EXPECT_EQ(back.Name(), "Trip");
}

TEST(JobRecord, TextsThatDoNotFitAreRefused) {
    JobRecord record;
    // Bytes 16 to 523 hold 254 UTF-16 units, so 253 letters and the zero just fit. The name's 100
    // bytes likewise hold 99.
    ASSERT_TRUE(record.SetPath(std::string(253, 'a')));
    EXPECT_EQ(record.Path().size(), 253u);
    EXPECT_FALSE(record.SetPath(std::string(254, 'b'))) << "no room for the terminating zero";
    EXPECT_FALSE(record.SetPath("bad \xC3 utf-8"));
    EXPECT_EQ(record.Path(), std::string(253, 'a')) << "a refused path leaves the record as it was";
    EXPECT_TRUE(record.SetName(std::string(99, 'n')));
    EXPECT_FALSE(record.SetName(std::string(100, 'n')));
    EXPECT_EQ(record.Name(), std::string(99, 'n'));
}
