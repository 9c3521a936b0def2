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

struct MapTrackPoint {
    double latitude = 0;
    double longitude = 0;
    uint32_t frame = 0;  // cumulative over the group
    bool operator==(const MapTrackPoint&) const = default;
};

struct DroppedSample {
    int index = 0;        // in the group's sample sequence
    int inRecording = 0;  // in its recording
    double latitude = 0;
    double longitude = 0;
    bool operator==(const DroppedSample&) const = default;
};

struct MapTrack {
    std::vector<MapTrackPoint> points;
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

// The GPS samples of the group the page asks a track for. The engine gives
// them one recording at a time and later (the window never waits for a
// card), so the map window keeps one request: it is made for the group
// that plays, collects the answers, and serves every later question about
// the same group once it is complete.
class MapTrackRequest {
public:
    MapTrackRequest() = default;
    // The recordings of group `groupNumber` in `table`, in table order.
    MapTrackRequest(std::span<const FileTableEntry> table, int groupNumber);

    // Table positions of the group's recordings; the engine is asked for
    // the samples of each.
    const std::vector<int>& Recordings() const { return recordings_; }
    // Keeps the samples of table position `position`; false (and nothing
    // kept) when it is not one of the group's or was answered before.
    bool Answer(int position, std::vector<GpsValEntry> samples);
    bool Complete() const { return answered_ == recordings_.size(); }
    // The group in order, for BuildMapTrack (complete requests only).
    std::span<const MapRecordingGps> Group() const { return group_; }

    // Whether `table` still holds the same recordings in group
    // `groupNumber` (same slots, start times and frame counts): a new
    // source or a reloaded card list needs a new request.
    bool Matches(std::span<const FileTableEntry> table, int groupNumber) const;

private:
    struct Member {
        uint8_t slot = 0;
        int64_t startTime = 0;
        uint32_t frames = 0;
        bool operator==(const Member&) const = default;
    };
    static std::vector<Member> MembersOf(std::span<const FileTableEntry> table, int groupNumber,
                                         std::vector<int>& positions);

    int groupNumber_ = -1;
    std::vector<int> recordings_;
    std::vector<Member> members_;
    std::vector<MapRecordingGps> group_;
    std::vector<bool> answeredFlags_;
    size_t answered_ = 0;
};

// Debugger traces of a track: "FailPoint i=%d j=%d %f %f\n" for each dropped
// sample (group index, index in its recording, latitude, longitude), then
// "TotalVectorGPS.size=%d\n" with the number of points.
void TraceMapTrack(const MapTrack& track);
