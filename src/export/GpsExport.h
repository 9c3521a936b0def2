// GpsExport: the GPS tracks of recordings, and the card's GPS log, as one
// GPX 1.1 file (or a CSV table) that map, fitness and analysis programs
// open. Points, times and file layouts: TrackPoints.h and GpsFiles.h.
//
//   RecordingSource source = RecordingSource::OfPlayer(player, QDiskSystem::Process());
//   ExportOutcome done = ExportGpsTracks(source, {{"", group1}, {"", group2}},
//                                        "/home/me/trip.gpx", GpsFileFormat::kGpx, control);
//
// Recordings: one track per GpsTrackChoice (a recording group, say), one
// segment per recording that has fixes, in the order given. A track whose
// name is empty is named after its first recording's start time in local
// time ("2024/05/17 08:30:10"); a track without any fix is left out. A
// recording that cannot be opened adds no segment and is named in the
// outcome's notes. Progress counts recordings.
//
// GPS log: the segments of the card's log whose first sample has a fix
// (QDiskSystem::GetGPSLogList, in time order), one track per day (the
// segment's start day in local time, named "2024/05/17"), one segment per
// log segment. Progress counts log segments.
//
// Results: kDone; kNothingChosen (no recording named, or a position the
// source lacks); kNoGpsData (no recording carries GPS samples); kNoGpsFix
// (samples, but none with a fix); kNoGpsLog (no log, or no segment with a
// fix); kStopped; kWriteFailed (the detail names the path and the OS
// error). Only kDone writes a file.
#pragma once

#include "export/ExportResult.h"
#include "playback/RecordingSource.h"
#include "export/GpsFiles.h"

#include <string>
#include <vector>

enum class GpsFileFormat { kGpx, kCsv };

struct GpsTrackChoice {
    std::string name;             // empty: the first recording's start time
    std::vector<int> recordings;  // list positions, in track order
};

ExportOutcome ExportGpsTracks(const RecordingSource& source, const std::vector<GpsTrackChoice>& tracks,
                              const std::string& output, GpsFileFormat format, const TaskControl& control = {});

// `card` is an open card reader (QDiskSystem::Init done).
ExportOutcome ExportGpsLog(QDiskSystem& card, const std::string& output, GpsFileFormat format,
                           const TaskControl& control = {});

// Writes `tracks` to `output` in `format`; kDone or kWriteFailed. The
// number of points becomes the outcome's items.
ExportOutcome WriteGpsFile(const std::vector<GpsTrack>& tracks, const std::string& output, GpsFileFormat format);
