// The list half's helpers: finding the AVI files of a folder, telling a
// folder name from a file name, and putting recordings in play order.
#pragma once

#include "container/KVRecords.h"
#include "playback/PlaybackCodec.h"

#include <cstdint>
#include <string>
#include <vector>

// The files of `folder` whose names end in ".avi" (any letter case), with
// their sizes, in the order the directory lists them. Directories are left
// out; a folder that cannot be read gives an empty result.
std::vector<ListFileInfo> ScanFolder(const std::string& folder);

// True when `name` names a folder: scanning back from its end, a '/' or '\'
// comes before any '.'.
bool NamesFolder(const std::string& name);

// A recording's start time as seconds since the epoch, read as local time
// (daylight saving decided by the time zone rules).
int64_t StartTimeValue(const RecordTime& start);

// Play order: sorted by start time, then gathered by group — the group of
// the earliest remaining recording first, each group in time order.
std::vector<KVFileInfo> SortAndGroup(std::vector<KVFileInfo> records);
