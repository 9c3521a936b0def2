/*
 * Turns the GPS samples of a recording group into the points the map draws, and finds where the
 * playing recording stands in that group. LocateMapGroup works on the file table alone.
 * MapTrackRequest collects the samples recording by recording, and once it is complete its Group()
 * goes to BuildMapTrack, whose result TrackArray flattens for the page. Frame numbers are
 * cumulative over the group throughout, so the recordings must stay in table order.
 */
#include "frontend/MapTrack.h"

#include "app/DebugPrint.h"

#include <cmath>

namespace {

constexpr uint32_t kNeighbourFrames = 300;
constexpr double kNeighbourDegrees = 0.02;

bool OnEarth(const GpsValEntry& sample) {
    // Both limits are inclusive, and a NaN coordinate fails the comparisons and so counts as off
    // the globe.
    return sample.latitude >= -90 && sample.latitude <= 90 && sample.longitude >= -180 && sample.longitude <= 180;
}

struct GroupSample {
    MapTrackPoint point;
    bool valid = false;
    int recording = 0;
    int inRecording = 0;
};

bool Disagree(const GroupSample& a, const GroupSample* b) {
    if (b == nullptr) return false;
    // The smaller frame is taken from the larger because the unsigned difference would otherwise
    // wrap. Frames 100 and 130 with latitudes 25.05 and 25.10 are 30 frames and 0.05 degrees
    // apart, so they disagree.
    const uint32_t apart =
        a.point.frame > b->point.frame ? a.point.frame - b->point.frame : b->point.frame - a.point.frame;
    return apart < kNeighbourFrames && (std::fabs(a.point.latitude - b->point.latitude) > kNeighbourDegrees ||
                                        std::fabs(a.point.longitude - b->point.longitude) > kNeighbourDegrees);
}

// Steps 1 and 2: the samples of the recordings whose first sample is on the
// globe, with frames counted over the group.
std::vector<GroupSample> GroupSamples(std::span<const MapRecordingGps> group) {
    std::vector<GroupSample> samples;
    uint32_t framesBefore = 0;
    for (size_t r = 0; r < group.size(); ++r) {
        const MapRecordingGps& recording = group[r];
        if (!recording.samples.empty() && OnEarth(recording.samples.front())) {
            for (size_t k = 0; k < recording.samples.size(); ++k) {
                const GpsValEntry& sample = recording.samples[k];
                const uint32_t frame = framesBefore + static_cast<uint32_t>(sample.timeKey);
                samples.push_back({{sample.latitude, sample.longitude, frame},
                                   sample.valid != 0,
                                   static_cast<int>(r),
                                   static_cast<int>(k)});
            }
        }
        // The frames count even when the recording's samples were skipped, or later recordings
        // would shift. After recordings of 900 and 600 frames, frame 10 of the third becomes 1510.
        framesBefore += recording.frames;
    }
    return samples;
}

}  // namespace

uint32_t MapGroupPosition::PictureNumber(uint32_t sampleFrame) const {
    if (firstIndex < 0 || currentNumber <= 0) return 0;
    return framesBefore + sampleFrame;
}

// With group numbers 1, 1, 2, 2, 2, group 2 and current number 4, firstIndex is 2, count 3,
// recMidindx 4 - 2 = 2, and framesBefore holds the frames of entry 2 alone. With no playing
// recording recMidindx comes out as 0 or less, which BuildMapTrack takes as not in the group.
MapGroupPosition LocateMapGroup(std::span<const FileTableEntry> table, int groupNumber, int currentNumber) {
    MapGroupPosition position;
    position.currentNumber = currentNumber;
    for (size_t k = 0; k < table.size(); ++k) {
        if (table[k].groupNumber != groupNumber) continue;
        if (position.firstIndex < 0) position.firstIndex = static_cast<int>(k);
        ++position.count;
        if (static_cast<int>(k) < currentNumber - 1) position.framesBefore += table[k].frames;
    }
    if (position.firstIndex >= 0) position.recMidindx = currentNumber - position.firstIndex;
    return position;
}

MapTrack BuildMapTrack(std::span<const MapRecordingGps> group, int recMidindx) {
    const std::vector<GroupSample> samples = GroupSamples(group);
    MapTrack track;
    uint32_t pointsBefore = 0;
    for (size_t n = 0; n < samples.size(); ++n) {
        const GroupSample& sample = samples[n];
        const GroupSample* previous = n > 0 ? &samples[n - 1] : nullptr;
        const GroupSample* next = n + 1 < samples.size() ? &samples[n + 1] : nullptr;
        // Neighbours come from the full sequence, dropped ones included. With latitudes 25.05,
        // 25.05, 26.00, 25.05, 25.05 at 30-frame steps, just the middle sample disagrees on both
        // sides; the ones beside it still have an agreeing neighbour.
        const bool outlier = n > 0 && Disagree(sample, previous) && Disagree(sample, next);
        if (!sample.valid || outlier) {
            track.dropped.push_back(
                {static_cast<int>(n), sample.inRecording, sample.point.latitude, sample.point.longitude});
            continue;
        }
        track.points.push_back(sample.point);
        // `recording` counts from 0 and recMidindx from 1, so recMidindx 3 counts the points of
        // recordings 0 and 1.
        if (sample.recording < recMidindx - 1) ++pointsBefore;
    }
    if (recMidindx > 0) track.pointsBefore = pointsBefore;
    return track;
}

MapTrackRequest::MapTrackRequest(std::span<const FileTableEntry> table, int groupNumber)
    : groupNumber_(groupNumber), members_(MembersOf(table, groupNumber, recordings_)) {
    // MembersOf has already filled recordings_ as a side effect of initialising members_. This
    // relies on recordings_ being declared before members_ in the class.
    group_.resize(recordings_.size());
    answeredFlags_.assign(recordings_.size(), false);
    for (size_t k = 0; k < members_.size(); ++k) group_[k].frames = members_[k].frames;
}

std::vector<MapTrackRequest::Member> MapTrackRequest::MembersOf(std::span<const FileTableEntry> table, int groupNumber,
                                                                std::vector<int>& positions) {
    std::vector<Member> members;
    for (size_t k = 0; k < table.size(); ++k) {
        if (table[k].groupNumber != groupNumber) continue;
        members.push_back({table[k].slot, table[k].startTime, table[k].frames});
        positions.push_back(static_cast<int>(k));
    }
    return members;
}

bool MapTrackRequest::Answer(int position, std::vector<GpsValEntry> samples) {
    for (size_t k = 0; k < recordings_.size(); ++k) {
        if (recordings_[k] != position) continue;
        // A second answer is refused so that answered_ counts a recording once; Complete()
        // compares that count with the number of recordings.
        if (answeredFlags_[k]) return false;
        answeredFlags_[k] = true;
        ++answered_;
        group_[k].samples = std::move(samples);
        return true;
    }
    return false;
}

bool MapTrackRequest::Matches(std::span<const FileTableEntry> table, int groupNumber) const {
    if (groupNumber != groupNumber_) return false;
    std::vector<int> positions;
    // The table positions are compared too, because Answer() finds recordings by position: the
    // same recordings moved to other rows need a new request.
    return MembersOf(table, groupNumber, positions) == members_ && positions == recordings_;
}

std::vector<TrackValue> TrackArray(const MapTrack& track) {
    std::vector<TrackValue> values;
    // Three values a point and one for pointsBefore: two points give 6 or 7 values.
    values.reserve(track.points.size() * 3 + 1);
    for (const MapTrackPoint& point : track.points) {
        values.emplace_back(point.latitude);
        values.emplace_back(point.longitude);
        values.emplace_back(point.frame);
    }
    if (track.pointsBefore) values.emplace_back(*track.pointsBefore);
    return values;
}

void TraceMapTrack(const MapTrack& track) {
    for (const DroppedSample& sample : track.dropped)
        DebugTrace("FailPoint i=%d j=%d %f %f\n", sample.index, sample.inRecording, sample.latitude, sample.longitude);
    DebugTrace("TotalVectorGPS.size=%d\n", static_cast<int>(track.points.size()));
}
