// The map window's track (which samples a group's track keeps, their frame
// numbers, the marker start) and the values the map page reads.
#include "frontend/MapPageState.h"
#include "frontend/MapTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the way from GPS samples to what the map page reads. BuildMapTrack filters the samples of
// a group's recordings and numbers the points through the whole group, TrackArray flattens the
// result, LocateMapGroup finds the playing recording within its group, and MapTrackRequest
// collects the samples before a track is built. MapPageState is tested apart from these, as a
// sequence of calls on one object whose status and position depend on the calls before. At builds
// samples with a fixed speed and direction to keep the tables short.
GpsValEntry At(int frame, double latitude, double longitude, bool valid = true) {
    return GpsValEntry{frame, static_cast<uint8_t>(valid ? 1 : 0), latitude, longitude, 40.0, 90.0};
}

std::vector<uint32_t> Frames(const MapTrack& track) {
    std::vector<uint32_t> frames;
    for (const MapTrackPoint& point : track.points) frames.push_back(point.frame);
    return frames;
}

TEST(MapTrackTest, OutliersAndSamplesWithoutFix) {
    struct Case {
        const char* what;
        std::vector<GpsValEntry> samples;
        std::vector<uint32_t> kept;
    };
    // A sample is dropped when it jumps away from both neighbours and both are fewer than 300
    // frames off. The limit of the jump lies between 0.015 degrees, which is kept, and 0.05
    // degrees, which is not. The frame limit is exact: with neighbours at 0 and 598 the sample at
    // 299 is dropped, but with the next one at 599, 300 frames off, it stays.
    const Case cases[] = {
        {"a 0.05 degree jump 10 frames from both neighbours is dropped",
         {At(0, 25, 121), At(10, 25.05, 121), At(20, 25, 121)},
         {0, 20}},
        {"the same jump 400 frames from both neighbours is kept",
         {At(0, 25, 121), At(400, 25.05, 121), At(800, 25, 121)},
         {0, 400, 800}},
        {"a jump in longitude counts the same", {At(0, 25, 121), At(10, 25, 120.95), At(20, 25, 121)}, {0, 20}},
        {"0.015 degrees is no jump", {At(0, 25, 121), At(10, 25.015, 121), At(20, 25, 121)}, {0, 10, 20}},
        {"299 frames from both neighbours is still near",
         {At(0, 25, 121), At(299, 25.05, 121), At(598, 25, 121)},
         {0, 598}},
        {"a neighbour 300 frames away agrees", {At(0, 25, 121), At(299, 25.05, 121), At(599, 25, 121)}, {0, 299, 599}},
        {"the first sample is never an outlier", {At(0, 25.05, 121), At(10, 25, 121), At(20, 25, 121)}, {0, 10, 20}},
        {"the last sample has no next neighbour", {At(0, 25, 121), At(10, 25, 121), At(20, 25.05, 121)}, {0, 10, 20}},
        {"samples without a fix are dropped, the first one too",
         {At(0, 0, 0, false), At(10, 25, 121), At(20, 25, 121, false), At(30, 25, 121)},
         {10, 30}},
    };
    for (const Case& c : cases) {
        const std::vector<MapRecordingGps> group = {{10000, c.samples}};
        const MapTrack track = BuildMapTrack(group, 1);
        EXPECT_EQ(Frames(track), c.kept) << c.what;
        // No sample may vanish: each is either a point or listed as dropped, and the ones without
        // a fix count as dropped too.
        EXPECT_EQ(track.points.size() + track.dropped.size(), c.samples.size()) << c.what;
    }
}

TEST(MapTrackTest, DroppedSamplesAreNamedForTheTrace) {
    const std::vector<MapRecordingGps> group = {{100, {At(0, 25, 121), At(10, 25, 121)}},
                                                {100, {At(0, 25, 121), At(10, 25.5, 121.5), At(20, 25, 121)}}};
    const MapTrack track = BuildMapTrack(group, 0);
    ASSERT_EQ(track.dropped.size(), 1u);
    // The jump is sample 1 of the second recording; with the two samples of the first before it,
    // its number across the group is 2 + 1 = 3.
    EXPECT_EQ(track.dropped[0], (DroppedSample{3, 1, 25.5, 121.5}));
}

// Recordings of 100, 200, 300, 50 and 10 frames; the second one's first
// sample is off the globe, the fourth has no GPS.
std::vector<MapRecordingGps> FiveRecordings() {
    return {
        {100, {At(0, 25, 121), At(50, 25.001, 121)}},
        {200, {At(0, 91, 121), At(100, 25.002, 121)}},
        {300, {At(0, 25.003, 121), At(150, 25.004, 121)}},
        {50, {}},
        {10, {At(5, 25.005, 121)}},
    };
}

TEST(MapTrackTest, GroupWalkWithCumulativeFrames) {
    const MapTrack track = BuildMapTrack(FiveRecordings(), 1);
    // The second recording's samples are left out, its frames still count.
    EXPECT_EQ(Frames(track), (std::vector<uint32_t>{0, 50, 300, 450, 655}));
    // Point 2 is the first one of the third recording, at group frame 100 + 200 + 0 = 300.
    EXPECT_DOUBLE_EQ(track.points[2].latitude, 25.003);
    EXPECT_TRUE(track.dropped.empty());
}

TEST(MapTrackTest, FirstSampleOutsideTheGlobeDropsItsRecording) {
    struct Case {
        double latitude;
        double longitude;
        size_t points;
    };
    // The limits themselves, 90 and 180 degrees, still count as on the globe. Just beyond them the
    // good second sample is lost as well, so the result is 0 points and not 1.
    const Case cases[] = {{90, 180, 2},       {-90, -180, 2},    {90.0001, 121, 0},
                          {-90.0001, 121, 0}, {25, 180.0001, 0}, {25, -180.0001, 0}};
    for (const Case& c : cases) {
        const std::vector<MapRecordingGps> group = {{100, {At(0, c.latitude, c.longitude), At(10, 25, 121)}}};
        EXPECT_EQ(BuildMapTrack(group, 0).points.size(), c.points) << c.latitude << " " << c.longitude;
    }
}

TEST(MapTrackTest, MarkerStartFollowsThePlayingRecording) {
    struct Case {
        int recMidindx;
        std::optional<uint32_t> pointsBefore;
    };
    // The index counts from 1 in the group, and the value is the number of points in the
    // recordings before it. Recording 3 still has 2 before it because the second one adds none, 6
    // lies past the end and so counts all 5, and 0 or less gives no value.
    const Case cases[] = {{-1, std::nullopt}, {0, std::nullopt}, {1, 0u}, {2, 2u}, {3, 2u}, {4, 4u}, {5, 4u}, {6, 5u}};
    for (const Case& c : cases)
        EXPECT_EQ(BuildMapTrack(FiveRecordings(), c.recMidindx).pointsBefore, c.pointsBefore) << c.recMidindx;
}

TEST(MapTrackTest, TrackArrayHoldsTriplesThenTheMarkerStart) {
    const std::vector<MapRecordingGps> group = {{100, {At(0, 25, 121), At(50, 25.001, 121.002)}}, {100, {}}};
    const std::vector<TrackValue> values = TrackArray(BuildMapTrack(group, 2));
    // Two points of three values and the marker start make seven. The u suffix matters, since it
    // picks the uint32_t alternative of the variant and not the double one.
    const std::vector<TrackValue> expected = {25.0, 121.0, 0u, 25.001, 121.002, 50u, 2u};
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(std::holds_alternative<uint32_t>(values.back()));

    // The current recording lies before the group: three values a point.
    EXPECT_EQ(TrackArray(BuildMapTrack(group, 0)).size(), 6u);
}

TEST(MapTrackTest, GroupWithoutGps) {
    const std::vector<MapRecordingGps> group = {{100, {}}, {200, {}}};
    const MapTrack track = BuildMapTrack(group, 1);
    EXPECT_TRUE(track.points.empty());
    // The page draws nothing from an array of at most one value.
    EXPECT_EQ(TrackArray(track), (std::vector<TrackValue>{0u}));
    // There is no marker start either, so not even the single value above is left.
    EXPECT_TRUE(TrackArray(BuildMapTrack(group, 0)).empty());
    EXPECT_TRUE(TrackArray(BuildMapTrack({}, 0)).empty());
}

TEST(MapTrackTest, PlayingRecordingInItsGroup) {
    // Groups 0, 0, 1, 1, 1, 2 with 100, 200, ... 600 frames.
    std::vector<FileTableEntry> table(6);
    const int groups[] = {0, 0, 1, 1, 1, 2};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k].groupNumber = groups[k];
        table[k].frames = static_cast<uint32_t>(100 * (k + 1));
    }
    struct Case {
        int group;
        int current;  // 1-based table number
        MapGroupPosition position;
        uint32_t pictureOfFrame7;
    };
    // A position holds the first table index, the number of recordings, the table number played,
    // its place in the group and the frames before it. For group 1 and number 4 the place is 4 - 2
    // = 2 and 300 frames come before, so frame 7 becomes picture 307. Numbers 1 and 0 lie before
    // the group and give -1 and -2; a group that does not exist has first index -1.
    const Case cases[] = {
        {1, 4, {2, 3, 4, 2, 300}, 307}, {1, 3, {2, 3, 3, 1, 0}, 7},  {1, 5, {2, 3, 5, 3, 700}, 707},
        {1, 1, {2, 3, 1, -1, 0}, 7},    {1, 0, {2, 3, 0, -2, 0}, 0}, {0, 2, {0, 2, 2, 2, 100}, 107},
        {5, 3, {-1, 0, 3, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const MapGroupPosition position = LocateMapGroup(table, c.group, c.current);
        EXPECT_EQ(position, c.position) << c.group << " " << c.current;
        EXPECT_EQ(position.PictureNumber(7), c.pictureOfFrame7) << c.group << " " << c.current;
    }
}

TEST(MapTrackTest, RequestGathersTheGroupsAnswersInAnyOrder) {
    // Groups 0, 1, 1, 1, 2 with 100, 200, ... 500 frames.
    std::vector<FileTableEntry> table(5);
    const int groups[] = {0, 1, 1, 1, 2};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k].groupNumber = groups[k];
        table[k].frames = static_cast<uint32_t>(100 * (k + 1));
        table[k].slot = static_cast<uint8_t>(k + 1);
        table[k].startTime = 1715677200 + 60 * static_cast<int64_t>(k);
    }
    MapTrackRequest request(table, 1);
    // Recordings are named by their table index from 0, not by a 1-based number.
    EXPECT_EQ(request.Recordings(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(request.Complete());
    EXPECT_TRUE(request.Answer(3, {At(5, 25.002, 121)}));
    EXPECT_FALSE(request.Answer(3, {})) << "answered before";
    EXPECT_FALSE(request.Answer(0, {At(0, 25, 121)})) << "another group's recording";
    EXPECT_TRUE(request.Answer(1, {At(0, 25, 121)}));
    EXPECT_FALSE(request.Complete());
    // An empty answer still counts, so a recording without GPS does not hold the request open.
    EXPECT_TRUE(request.Answer(2, {}));
    ASSERT_TRUE(request.Complete());
    ASSERT_EQ(request.Group().size(), 3u);
    EXPECT_EQ(request.Group()[0].frames, 200u);
    EXPECT_EQ(request.Group()[2].frames, 400u);
    // The group's recordings start at 0, 200 and 500, so the sample at frame 5 of the last gets
    // 500 + 5 = 505, although that recording answered first.
    EXPECT_EQ(Frames(BuildMapTrack(request.Group(), 1)), (std::vector<uint32_t>{0, 505}));

    EXPECT_TRUE(request.Matches(table, 1));
    EXPECT_FALSE(request.Matches(table, 2));
    std::vector<FileTableEntry> reloaded = table;
    reloaded[2].frames = 150;  // a repaired recording
    EXPECT_FALSE(request.Matches(reloaded, 1));
    reloaded = table;
    // After the delete and the renumbering, group 1 is the former group 2, so the same number must
    // not match the old request.
    reloaded.erase(reloaded.begin());  // the list after a delete
    for (FileTableEntry& entry : reloaded) --entry.groupNumber;
    EXPECT_FALSE(request.Matches(reloaded, 1));
    EXPECT_FALSE(request.Matches({}, 1));

    // A group number that is not in the table leaves nothing to wait for, so the request is
    // complete from the start.
    const MapTrackRequest none(table, 7);
    EXPECT_TRUE(none.Recordings().empty());
    EXPECT_TRUE(none.Complete());
    EXPECT_TRUE(TrackArray(BuildMapTrack(none.Group(), 0)).empty());
}

TEST(MapPageStateTest, StartValuesByPage) {
    const MapPageState world(kWorldMapPage, 1, 1033);
    EXPECT_EQ(world.Bound().map_status, "init");
    EXPECT_EQ(world.Bound().map_valid, 1);
    EXPECT_EQ(world.Bound().flag_draw, 1);
    EXPECT_EQ(world.Bound().map_showInfo, 1);
    EXPECT_EQ(world.Bound().m_language, 1033);
    EXPECT_DOUBLE_EQ(world.Bound().start_lat, 25.051871);
    EXPECT_DOUBLE_EQ(world.Bound().start_lng, 121.528403);
    const MapPageState china(kChinaMapPage, 0, 2052);
    EXPECT_DOUBLE_EQ(china.Bound().start_lat, 22.541327324575);
    EXPECT_DOUBLE_EQ(china.Bound().start_lng, 113.93383441936);
}

TEST(MapPageStateTest, StatesAndSamples) {
    const MapGroupPosition position{2, 3, 4, 2, 300};
    // The returned lambda runs after this call has ended, so it copies the arguments; references
    // to them would dangle.
    const auto sample = [&](int frame, bool fix, double latitude, double longitude) {
        return [=](MapPageState& map) {
            map.OnGpsSample(GpsValEntry{frame, static_cast<uint8_t>(fix), latitude, longitude, 50, 180}, 1, position);
        };
    };
    struct Step {
        const char* what;
        std::function<void(MapPageState&)> act;
        std::string status;
        int valid;
        double x;
        double y;
        uint32_t jpg;
    };
    // The steps share one map, so their order matters. Here x is the longitude and y the latitude.
    // Picture numbers add the 300 frames before the recording, so frame 12 gives 312; the sample
    // without a fix changes neither this nor the position, only the valid value. After SetMark the
    // next sample clears the position and returns to ready while already taking its picture
    // number, 318, and the one after it runs again.
    const Step steps[] = {
        {"ready", &MapPageState::Ready, "ready", 1, 0, 0, 0},
        {"a fix", sample(12, true, 25.04, 121.53), "running", 1, 121.53, 25.04, 312},
        {"no fix keeps the position", sample(15, false, 0, 0), "running", 0, 121.53, 25.04, 312},
        {"pause", &MapPageState::Pause, "pause", 0, 121.53, 25.04, 312},
        {"stop", &MapPageState::Stop, "stop", 0, 121.53, 25.04, 312},
        {"setmark", &MapPageState::SetMark, "setmark", 0, 121.53, 25.04, 312},
        {"the sample after setmark resets", sample(18, true, 25.05, 121.54), "ready", 1, 0, 0, 318},
        {"the next one runs", sample(21, true, 25.05, 121.54), "running", 1, 121.54, 25.05, 321},
    };
    MapPageState map(kWorldMapPage, 0, 1033);
    for (const Step& step : steps) {
        step.act(map);
        const MapPageState::Values& values = map.Bound();
        EXPECT_EQ(values.map_status, step.status) << step.what;
        EXPECT_EQ(values.map_valid, step.valid) << step.what;
        EXPECT_DOUBLE_EQ(values.map_x, step.x) << step.what;
        EXPECT_DOUBLE_EQ(values.map_y, step.y) << step.what;
        EXPECT_EQ(map.GetJpgNum(), std::to_string(step.jpg)) << step.what;
    }
    EXPECT_EQ(map.Bound().map_showInfo, 1);
    EXPECT_DOUBLE_EQ(map.Bound().map_speed, 50);
    EXPECT_DOUBLE_EQ(map.Bound().map_direction, 180);

    // The call returns the place in the group as text and also stores it as a number, which the
    // next line reads back.
    EXPECT_EQ(map.GetrecMidindx(position), "2");
    EXPECT_EQ(map.Bound().m_recMidindx, 2);
    EXPECT_EQ(map.GetrecMidindx(MapGroupPosition{2, 3, 1, -1, 0}), "-1");
}

}  // namespace
