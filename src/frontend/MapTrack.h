// The GPS track the map window draws for the recording group that plays
// (the page's JS2C_GetGPSData), and where the playing recording stands in
// that group (JS2C_GetrecMidindx, and the frame number behind
// JS2C_GetJpgNum).
//
// The track is built from the GPS samples of every recording of the group,
// in group order:
//   1. A recording's samples count only when its first sample lies within
//      latitude -90 ... 90 and longitude -180 ... 180.
//   2. Frame numbers become cumulative over the group: each sample's frame
//      plus the frame counts of all earlier recordings of the group.
//   3. Samples are dropped one by one over the whole group: a sample without
//      a fix, and a sample whose nearest previous and nearest next samples
//      (in group order) both disagree with it. A neighbour disagrees when
//      it is fewer than 300 frames away and its latitude or longitude
//      differs by more than 0.02 degrees; a missing neighbour, or one 300 or
//      more frames away, agrees. The group's first sample is never dropped
//      as an outlier.
//   4. The kept samples are the track points. When the playing recording
//      lies in the group, the number of kept points of the recordings
//      before it follows them: the page starts its marker there.
// The map window fetches the samples through the engine (GetGPSData for one
// recording at a time) and hands the page TrackArray().
#pragma once

#include "frontend/RecordingTable.h"
#include "VideoCtx/GpsValEntry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The playing recording's place in the group the map follows.
struct MapGroupPosition {
    int firstIndex = -1;        // table position of the group's first recording; -1: no such group
    int count = 0;              // recordings in the group
    int currentNumber = 0;      // the playing recording's 1-based table number; 0: none
    int recMidindx = 0;         // currentNumber - firstIndex: 1 for the group's first recording
    uint32_t framesBefore = 0;  // frames of the group's recordings before the playing one

    bool operator==(const MapGroupPosition&) const = default;

    // map_jpg_num of a sample: framesBefore + the sample's frame; 0 when the
    // group or the playing recording is not known.
    uint32_t PictureNumber(uint32_t sampleFrame) const;
};

// The group of table entries whose group number is `groupNumber`, with the
// recording at 1-based table number `currentNumber` (0: none).
MapGroupPosition LocateMapGroup(std::span<const FileTableEntry> table, int groupNumber, int currentNumber);

// One recording of the group as the track needs it.
struct MapRecordingGps {
    uint32_t frames = 0;  // the recording's frame count
    std::vector<GpsValEntry> samples;
};

struct TrackPoint {
    double latitude = 0;
    double longitude = 0;
    uint32_t frame = 0;  // cumulative over the group
    bool operator==(const TrackPoint&) const = default;
};

struct DroppedSample {
    int index = 0;        // in the group's sample sequence
    int inRecording = 0;  // in its recording
    double latitude = 0;
    double longitude = 0;
    bool operator==(const DroppedSample&) const = default;
};

struct MapTrack {
    std::vector<TrackPoint> points;
    // With a positive recMidindx: the kept points of the recordings before
    // the playing one.
    std::optional<uint32_t> pointsBefore;
    std::vector<DroppedSample> dropped;
};

// The track of `group` (its recordings in group order) for the playing
// recording at `recMidindx` (1-based in the group; 0 or less: not in it).
MapTrack BuildMapTrack(std::span<const MapRecordingGps> group, int recMidindx);

// The page's array: latitude, longitude (doubles) and cumulative frame
// (unsigned) of each point, then pointsBefore when it is set.
using TrackValue = std::variant<double, uint32_t>;
std::vector<TrackValue> TrackArray(const MapTrack& track);

// Debugger traces of a track: "FailPoint i=%d j=%d %f %f\n" for each dropped
// sample (group index, index in its recording, latitude, longitude), then
// "TotalVectorGPS.size=%d\n" with the number of points.
void TraceMapTrack(const MapTrack& track);
