/*
 * Turns a recording's raw G-sensor block and its user blocks into one CSV file. ExportGSensorCsv
 * checks the recording, the samples and a stop request before it opens the output. GSensorCsvText
 * then builds the whole text in memory: samples and marks become lines, are sorted together by
 * frame, and get their time in front.
 */
#include "export/GSensorExport.h"

#include "container/KVRecords.h"
#include "export/ExportText.h"
#include "export/PartialOutput.h"
#include "export/TrackPoints.h"

#include <algorithm>

namespace {

// One output line before its time is worked out; the frame stays a number so that samples and
// marks can be sorted together.
struct Line {
    int64_t frame = 0;
    std::string text;  // everything after the frame column
};

std::string HexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

}  // namespace

// A count of 512 at gain 0 is 1 g; at gain 10 the factor is 1.5, so the same count gives 1.5 g.
double GSensorG(int16_t count, uint8_t gain) { return count * (1 + 0.05 * gain) / 512.0; }

std::string GSensorCsvText(std::span<const uint8_t> block, const std::array<uint8_t, 3>& gains,
                           const std::vector<GSensorMark>& marks, int64_t startMs, uint32_t framesPerSecond) {
    std::vector<Line> lines;
    // Only whole samples are read: left-over bytes at the end of the block are ignored, and the
    // span given to Decode is exactly kSize long.
    for (size_t at = 0; at + GSensorSample::kSize <= block.size(); at += GSensorSample::kSize) {
        const GSensorSample s = *GSensorSample::Decode(block.subspan(at, GSensorSample::kSize));
        // The trailing comma leaves the mark column empty.
        lines.push_back({s.frame, FixedText(GSensorG(s.x, gains[0]), 3) + "," + FixedText(GSensorG(s.y, gains[1]), 3) +
                                      "," + FixedText(GSensorG(s.z, gains[2]), 3) + ","});
    }
    // Widening the chunk number first keeps the product in 64 bits: chunk 3 at 30 frames per
    // second lands on frame 90. The three commas leave the axes empty.
    for (const GSensorMark& mark : marks)
        lines.push_back({int64_t{mark.audioChunk} * framesPerSecond, ",,," + HexText(mark.data)});
    // Samples keep their own order within a frame; marks come after them.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.frame < b.frame; });

    std::string out = "time,frame,x_g,y_g,z_g,mark\n";
    for (const Line& line : lines) {
        // Frame 45 at 30 frames per second is 1500 ms after startMs; with a rate of 0 every line
        // gets startMs instead of a division by zero.
        const int64_t timeMs = startMs + (framesPerSecond != 0 ? line.frame * 1000 / framesPerSecond : 0);
        out += PointTimeText(timeMs) + "," + std::to_string(line.frame) + "," + line.text + "\n";
    }
    return out;
}

ExportOutcome ExportGSensorCsv(const RecordingSource& source, int position, const std::string& output,
                               const TaskControl& control) {
    if (!source.Contains(position))
        return ExportOutcome::Failure(ExportResult::kNothingChosen,
                                      "the source has no recording " + std::to_string(position + 1));
    const std::string name = RecordingSource::NameOf(source.Info(position));
    const std::unique_ptr<SourceRecording> recording = source.Open(position);
    if (!recording) return ExportOutcome::Failure(ExportResult::kReadFailed, name + " cannot be opened");
    GSensorHead head;
    const std::vector<uint8_t> block = recording->Vendor().GetGSensor(head);
    if (block.size() < GSensorSample::kSize)
        return ExportOutcome::Failure(ExportResult::kNoGSensorData, name + " carries no G-sensor samples");
    if (control.StopRequested())
        return ExportOutcome::Failure(ExportResult::kStopped, "stopped before the file was written");

    std::vector<GSensorMark> marks;
    const UserBlocks blocks = recording->Reader().GetUserBlocks();
    for (const UserBlockRef& ref : blocks.index) {
        // Empty user blocks make no mark line.
        if (ref.length == 0) continue;
        const auto first = blocks.data.begin() + ref.offset;
        marks.push_back({ref.audioChunk, std::vector<uint8_t>(first, first + ref.length)});
    }

    TextOutput file(output);
    std::string error;
    if (!file.Open(error)) return ExportOutcome::Failure(ExportResult::kWriteFailed, error);
    file.Write(GSensorCsvText(block, head.sensitivity, marks, recording->FrameTimeMs(0), recording->FramesPerSecond()));
    if (!file.Finish(error)) return ExportOutcome::Failure(ExportResult::kWriteFailed, error);
    control.Report(1, 1);
    ExportOutcome outcome;
    outcome.files.push_back(output);
    // The item count covers the samples only, not the marks.
    outcome.items = static_cast<int64_t>(block.size() / GSensorSample::kSize);
    return outcome;
}
