// ExportChoice: what the window's exports write and where — the files of
// the video view's menu entries (a clip of the current recording, the GPS
// track of its group, its G-sensor samples) and of the Backup dialog's
// export choices (its checked recordings as a clip or a GPS track).
//
// Names follow the backups': "F" and the first recording's start in local
// time, "F2024-05-17-08-30-00", with ".mp4" for a clip, ".gpx" or ".csv"
// for a GPS track and "-gsensor.csv" for G-sensor samples. The folder is
// the backup folder of the settings when one is set, else the user's home.
// Where no file chooser asks about an existing file (the Backup dialog),
// the name that is free is taken: "F...", then "F...-2", "F...-3" ...
#pragma once

#include "app/StringCatalogue.h"
#include "frontend/RecordingTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ExportKind { kClip, kGpsTrack, kGpsTrackCsv, kGSensor };

// "F2024-05-17-08-30-00" for a start in seconds since 1970 (local time).
std::string ExportBaseName(int64_t start);
// ".mp4", ".gpx", ".csv", "-gsensor.csv".
const char* ExportSuffix(ExportKind kind);
// The file chooser's title: the menu text (505, 506, 507) or, for a CSV
// track, the Backup dialog's choice (512).
StringId ExportTitle(ExportKind kind);
// The file chooser's pattern: "*.mp4", "*.gpx", "*.csv".
const char* ExportPattern(ExportKind kind);

// The folder an export goes to by default: `backupFolder`, or `home` when
// it is empty.
std::string ExportFolder(const std::string& backupFolder, const std::string& home);
// folder/F<start><suffix>.
std::string ExportPath(const std::string& folder, ExportKind kind, int64_t start);
// ExportPath, or with "-2", "-3" ... before the suffix, the first for which
// `exists` is false.
std::string FreeExportPath(const std::string& folder, ExportKind kind, int64_t start,
                           const std::function<bool(const std::string&)>& exists);

// The table positions of the group of the recording at `position`, in
// table order (empty for a position the table lacks).
std::vector<int> GroupOf(const RecordingTable& table, int position);
