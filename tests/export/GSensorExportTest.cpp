// G-sensor samples and marks as CSV, read back with python3's csv module
// and compared with what the simulator wrote.
#include "ExportTestSupport.h"

#include "export/GSensorExport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace export_test;

namespace {

class GSensorExportTest : public ExportCardTest {};

TEST_F(GSensorExportTest, SamplesInGAndMarksInFrameOrder) {
    MakeCard(2);
    mkcard::RecordingSpec spec = Recording(kStart, 90);
    // The axes get different sensitivities, so a factor applied to the wrong axis shows in the
    // values.
    spec.gsensorSensitivity = {10, 0, 20};
    // Pairs of audio chunk and byte count, out of order on purpose: chunk 1 with 3 bytes must come
    // out as "010203" at frame 30, behind chunk 0 with 4 bytes, "00010203" at frame 0.
    spec.userBlocks = {{1, 3}, {0, 4}};
    Write(1, spec);
    const RecordingSource source = OpenSource();
    const std::string path = dir.File("g.csv");
    const ExportOutcome outcome = ExportGSensorCsv(source, 0, path);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    EXPECT_EQ(outcome.items, static_cast<int64_t>(spec.gsensor.size()));

    const auto rows = CsvRows(path);
    ASSERT_EQ(rows.size(), 1 + spec.gsensor.size() + 2);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "frame", "x_g", "y_g", "z_g", "mark"}));
    // Scale factors 1 + 0.05 x sensitivity: 1.5, 1 and 2; 512 counts are 1 g.
    const double factor[3] = {1.5, 1.0, 2.0};
    size_t sample = 0;
    int marks = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const std::vector<std::string>& row = rows[r];
        ASSERT_EQ(row.size(), 6u);
        const int frame = std::stoi(row[1]);
        // Whole milliseconds, cut off by the integer division. Frame 45 is 1500 ms and reads
        // 00:30:01.500Z; frame 30 is 1000 ms and reads 00:30:01Z, without a fraction.
        const int ms = frame * 1000 / 30;
        char time[40];
        if (ms % 1000 != 0)
            std::snprintf(time, sizeof time, "2024-05-17T00:30:%02d.%03dZ", ms / 1000, ms % 1000);
        else
            std::snprintf(time, sizeof time, "2024-05-17T00:30:%02dZ", ms / 1000);
        EXPECT_EQ(row[0], time) << "UTC: the recorder's 08:30 local is 00:30 at UTC+8";
        if (!row[5].empty()) {
            // The mark of audio chunk k sits at frame 30 k, after that frame's samples.
            const int chunk = marks == 0 ? 0 : 1;
            EXPECT_EQ(frame, 30 * chunk);
            EXPECT_EQ(row[5], chunk == 0 ? "00010203" : "010203") << "data byte k is chunk + k";
            EXPECT_TRUE(row[2].empty() && row[3].empty() && row[4].empty());
            // `sample` is the next sample not yet matched, so a mark may come only after the
            // samples of its own frame have been consumed.
            EXPECT_TRUE(sample == spec.gsensor.size() || spec.gsensor[sample].frame > frame);
            ++marks;
            continue;
        }
        const mkcard::GSensorSample& s = spec.gsensor[sample++];
        EXPECT_EQ(frame, s.frame);
        // The tolerance is half a unit of the third decimal. A raw x of 256 is expected as 256 *
        // 1.5 / 512 = 0.75 g.
        EXPECT_NEAR(std::stod(row[2]), s.x * factor[0] / 512, 0.0005);
        EXPECT_NEAR(std::stod(row[3]), s.y * factor[1] / 512, 0.0005);
        EXPECT_NEAR(std::stod(row[4]), s.z * factor[2] / 512, 0.0005);
    }
    // With the row count fixed above, these totals rule out a mark standing in for a sample or the
    // reverse.
    EXPECT_EQ(marks, 2);
    EXPECT_EQ(sample, spec.gsensor.size());
}

TEST_F(GSensorExportTest, ARecordingWithoutGSensorDataWritesNothing) {
    MakeCard(1);
    mkcard::RecordingSpec spec = Recording(kStart, 60);
    spec.gsensor.clear();
    // One mark stays in, to show that marks alone do not count as G-sensor data.
    spec.userBlocks = {{0, 4}};
    Write(1, spec);
    const RecordingSource source = OpenSource();
    const ExportOutcome outcome = ExportGSensorCsv(source, 0, dir.File("g.csv"));
    EXPECT_EQ(outcome.result, ExportResult::kNoGSensorData);
    EXPECT_EQ(outcome.detail, "PICT0001 carries no G-sensor samples");
    EXPECT_FALSE(Exists(dir.File("g.csv")));
    // Positions start at 0, so 1 lies behind the only recording.
    EXPECT_EQ(ExportGSensorCsv(source, 1, dir.File("g.csv")).result, ExportResult::kNothingChosen);
}

}  // namespace
