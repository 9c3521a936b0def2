/*
 * Selects the recordings a group job may work on and packs the chosen ones into job records,
 * letting one record cover a run of neighbouring positions. JobCandidates gives ascending
 * positions in the table, and BuildJobRecords expects positions of that same table. Its batch
 * carries the records together with the progress total, the positions to unlock and the position
 * to return to. An output path that does not fit ends the build with an error instead of records.
 */
#include "frontend/JobRecordBuilder.h"

#include "SourceCtx/JobKinds.h"

#include <ctime>

// The enum values have to equal the job kind constants; a change on one side alone stops the
// build.
static_assert(static_cast<int>(GroupJob::kBackup) == AVI_EVENT_RECORD_BY_GROUP);
static_assert(static_cast<int>(GroupJob::kDelete) == AVI_EVENT_DELETE_BY_GROUP);
static_assert(static_cast<int>(GroupJob::kUnlock) == AVI_EVENT_UNLOCK_BY_GROUP);
static_assert(static_cast<int>(GroupJob::kRepair) == AVI_EVENT_REPAIR_BY_GROUP);
static_assert(static_cast<int>(GroupJob::kKml) == AVI_EVENT_KML_BY_GROUP);

std::vector<int> JobCandidates(const RecordingTable& table, GroupJob job, int currentGroup) {
    std::vector<int> positions;
    // Repair looks through the whole table and ignores the selected group, so it works with a
    // group of -1 too.
    if (job == GroupJob::kRepair) {
        for (int position = 0; position < table.Size(); ++position)
            if (table.Entry(position).damage == 1) positions.push_back(position);
        return positions;
    }
    if (currentGroup < 0 || currentGroup >= static_cast<int>(table.Groups().size())) return positions;
    const RecordingGroup& group = table.Group(currentGroup);
    for (int position = group.firstEntry; position < group.firstEntry + group.entryCount; ++position)
        if (job != GroupJob::kUnlock || table.Entry(position).IsLocked()) positions.push_back(position);
    return positions;
}

namespace {

// `startTime` (seconds, local time) in a strftime format.
std::string LocalTimeText(int64_t startTime, const char* format) {
    const std::time_t time = static_cast<std::time_t>(startTime);
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[40];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace

std::string BackupFileName(int64_t startTime) { return LocalTimeText(startTime, "F%Y-%m-%d-%H-%M-%S"); }

std::string KmlTrackName(const FileTableEntry& first) {
    return "Group " + std::to_string(first.groupNumber + 1) + " " + LocalTimeText(first.startTime, "%Y/%m/%d %H:%M:%S");
}

JobRecordBatch BuildJobRecords(const RecordingTable& table, GroupJob job, std::span<const int> chosen,
                               const std::string& folder, int returnPosition) {
    const bool repair = job == GroupJob::kRepair;
    // An empty folder stays empty, which leaves a bare file name rather than a path at the root.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    JobRecordBatch batch;
    int before = 0;
    for (const int position : chosen) {
        const FileTableEntry& entry = table.Entry(position);
        // Counts the chosen recordings up to and including the return position, which is moved
        // back by that number at the end: position 5 with 4, 5 and 6 chosen gives 5 - 2 = 3. With
        // 0, 1 and 2 chosen, position 2 becomes -1.
        if (!repair && position <= returnPosition) ++before;
        if (job == GroupJob::kUnlock) batch.unlocked.push_back(position);
        batch.progressTotal += entry.lineEnd - entry.lineStart;

        const JobRecording recording{entry.slot, entry.path, entry.recordedStart};
        // Only a position directly after the last record's run joins it, so the order of the
        // chosen positions matters: 3, 4, 5, 8 give one record of three and one of one. Repair
        // gives each recording its own record.
        if (!repair && !batch.records.empty()) {
            JobRecord& previous = batch.records.back();
            if (previous.skip + previous.count == position) {
                ++previous.count;
                previous.recordings.push_back(recording);
                // A joined recording adds no name or path; the record keeps those of its first
                // recording. Progress and unlock positions were already counted above.
                continue;
            }
        }
        JobRecord record;
        record.firstSlot = entry.slot;
        record.listPosition = position;
        record.skip = position;
        record.count = 1;
        record.recordings.push_back(recording);
        if (job == GroupJob::kKml) record.SetName(KmlTrackName(entry));
        const std::string path = base + BackupFileName(entry.startTime);
        if (!record.SetPath(path)) {
            // A fresh batch is returned so that the records built so far are not handed out; the
            // return position stays as it was passed in.
            JobRecordBatch refused;
            refused.returnPosition = returnPosition;
            refused.error = "the output path \"" + path + "\" does not fit a job record (at most " +
                            std::to_string(JobRecord::kPathUnits - 1) + " UTF-16 units of UTF-8 text)";
            return refused;
        }
        batch.records.push_back(record);
    }
    batch.returnPosition = returnPosition - before;
    return batch;
}
