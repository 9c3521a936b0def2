// Job records from chosen recordings: what the Backup dialog (and the
// command-line tool) hands to a card job.
//
// The recordings offered for a job of each kind (JobCandidates):
//   repair   every damaged recording of the table (damage mark 1)
//   unlock   the locked recordings of the current group
//   others   every recording of the current group
// in table order.
//
// BuildJobRecords turns the chosen recordings, in that order, into
// JobRecords. Each names one recording by its identity (JobRecording: slot
// byte, path and start time as recorded) and carries first slot = its slot
// byte (its place in the card's recording table), list position and skip =
// its table position, count 1, output path = the backup folder followed by
// its start time as "F%Y-%m-%d-%H-%M-%S". Outside repair, a recording at the
// position right behind the previous record's run (skip + count) is added
// to that record instead (its identity appended, count + 1), so consecutive
// recordings become one record with the output path of the first. Repair
// records are never merged. A KML record is named after its first
// recording (KmlTrackName), so that the track's title numbers the group as
// the player's group list does, not by the recorder's own group field.
//
// Also:
//   - progressTotal sums the chosen recordings' lengths on the continuous
//     time line (lineEnd − lineStart), the total the job's steps count up to;
//   - outside repair, each chosen recording at or before `returnPosition`
//     moves the return position back by one;
//   - unlock lists the chosen recordings, whose protection flags the caller
//     clears in its table (RecordingTable::ClearLock).
// A folder whose output paths do not fit a JobRecord (253 UTF-16 units) or
// are not UTF-8 gives no records and an error text.
#pragma once

#include "SourceCtx/JobRecord.h"
#include "frontend/RecordingTable.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The card jobs that work on chosen recordings; the values are the job
// kinds (JobKinds.h).
enum class GroupJob : int { kBackup = 4, kDelete = 6, kUnlock = 7, kRepair = 8, kKml = 9 };

// The table positions a job of `job` offers, in row order; `currentGroup`
// (0-based, −1 = none) is not used for repair. Empty without a group.
std::vector<int> JobCandidates(const RecordingTable& table, GroupJob job, int currentGroup);

struct JobRecordBatch {
    std::vector<JobRecord> records;
    int64_t progressTotal = 0;
    int returnPosition = 0;
    std::vector<int> unlocked;  // unlock: the chosen positions
    std::string error;          // why no records were made; empty otherwise
};

// The output path's name part for a start time: "F%Y-%m-%d-%H-%M-%S" (local time).
std::string BackupFileName(int64_t startTime);
// The title of a KML track that begins with `first`: "Group N
// %Y/%m/%d %H:%M:%S", N its 1-based group in the table.
std::string KmlTrackName(const FileTableEntry& first);

// `chosen` are table positions in row order (a subset of JobCandidates);
// `folder` gets a '/' appended when it has none at its end.
JobRecordBatch BuildJobRecords(const RecordingTable& table, GroupJob job, std::span<const int> chosen,
                               const std::string& folder, int returnPosition);
