// GpsFiles: tracks as GPX 1.1 documents or as CSV tables.
//
// GPX: one <trk> per track with its <name>, one <trkseg> per segment, one
// <trkpt lat lon> per point (six decimals) with its <time> in UTC when the
// point has one. GPX 1.1 has no speed or course elements, so they go where
// map and fitness programs look for them, Garmin's TrackPointExtension v2:
// <gpxtpx:speed> in metres per second and <gpxtpx:course> in degrees. Texts
// are escaped for XML; the document is UTF-8 with LF line ends.
//
// CSV: a header line, then one line per point:
//   track,track_name,segment,recording,frame,time,latitude,longitude,speed_kmh,course_deg
// track and segment count from 1; recording and frame are empty for
// points that belong to no recording (the GPS log); time is the UTC time
// (empty when the point has none); numbers have a decimal point whatever
// the locale. LF line ends.
#pragma once

#include "export/TrackPoints.h"

#include <string>
#include <vector>

struct GpsSegment {
    std::string recording;  // the recording's name; empty for a GPS log segment
    std::vector<TrackPoint> points;
};

struct GpsTrack {
    std::string name;
    std::vector<GpsSegment> segments;
};

std::string GpxText(const std::vector<GpsTrack>& tracks);
std::string GpsCsvText(const std::vector<GpsTrack>& tracks);
