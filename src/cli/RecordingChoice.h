// The recordings and groups a command works on, as the user names them:
// recordings by their 1-based list index, groups by their 1-based number
// (both as `orbplayer-cli list` shows them), and the shared texts of a
// recording (its name, its times).
#pragma once

#include "container/KVRecords.h"
#include "frontend/RecordingTable.h"

#include <cstdint>
#include <string>
#include <vector>

// The card entry's name ("PICT0001") or a file's name without its folder.
std::string RecordingName(const KVFileInfo& info);

// "2012-05-01T10:00:00": seconds since 1970 as local time.
std::string IsoLocalTime(int64_t seconds);

// Table positions (0-based) of every recording of the 1-based `groups`, in
// table order. A group the table does not have is a UsageError.
std::vector<int> RecordingsOfGroups(const RecordingTable& table, const std::vector<int>& groups);

// Table positions first..last of 1-based recording indexes; a UsageError
// when the range leaves the table.
std::vector<int> RecordingRange(const RecordingTable& table, int first, int last);

// `chosen` (table positions in table order) cut into runs of one group
// each, so that nothing runs from one group into the next.
std::vector<std::vector<int>> GroupRuns(const RecordingTable& table, const std::vector<int>& chosen);
