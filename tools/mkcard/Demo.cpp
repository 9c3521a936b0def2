/*
 * Fills a new card from a table of drives. One slot counter runs through all groups, and each
 * recording's offset in its drive shifts its clock, its place on the route and its G-sensor trace
 * together, so the three agree. The GPS log goes into the last slot at the end, and the returned
 * DemoCard lists what was written, in writing order.
 */
#include "mkcard/Demo.h"

namespace mkcard {
namespace {

constexpr int kFps = 15;
constexpr int kSecondsPerRecording = 60;
// The recorder has gone round its recording slots (all but the last, which
// keeps the GPS log) once: the oldest recording of the card lies here.
constexpr int kFirstSlot = 24;

struct DemoGroup {
    int number;  // the group number the recorder wrote
    DateTime start;
    PictureSize size;
    int recordings;
    double routeOffsetSeconds;  // where on the route the drive starts
    bool locked;
    bool lastLosesIndex;
    bool cityDrive;  // no fix at first, braking, user blocks
};

}  // namespace

DemoCard makeDemoCard(const std::string& path) {
    Card card = Card::create(path);
    const Route route = Route::cityDrive();
    const std::vector<DemoGroup> groups = {
        {1, {2024, 5, 17, 8, 30, 0}, {640, 480}, 3, 300, false, false, false},
        {2, {2024, 5, 17, 12, 10, 0}, {640, 480}, 2, 600, true, false, false},
        {3, {2024, 5, 17, 17, 50, 0}, {640, 480}, 3, 0, false, false, true},
        {4, {2024, 5, 18, 9, 15, 0}, {1280, 480}, 2, 900, false, false, false},
        {2, {2024, 5, 18, 19, 40, 0}, {640, 480}, 3, 1080, false, true, false},
    };
    DemoCard demo;
    demo.gpsLogSlot = card.slotCount();
    // Slots count from 1 and the last one is kept for the log, so 31 slots leave a ring of 30.
    const int ringSlots = demo.gpsLogSlot - 1;
    int slot = kFirstSlot;
    for (size_t g = 0; g < groups.size(); ++g) {
        const DemoGroup& group = groups[g];
        GSensorTrace trace;
        if (group.cityDrive) trace.brakingAt.push_back(Route::cityBrakingSeconds);
        // The step takes slot 29 to 30 and slot 30 to 1, never to the log's slot. As slot is
        // declared outside both loops, a drive goes on where the one before it ended.
        for (int r = 0; r < group.recordings; ++r, slot = slot % ringSlots + 1) {
            const int offset = r * kSecondsPerRecording;
            RecordingSpec spec;
            spec.start = group.start.plusSeconds(offset);
            spec.frames = kSecondsPerRecording * kFps;
            spec.fps = kFps;
            spec.size = group.size;
            spec.group = group.number;
            // The third recording of the first group has offset 120: it starts at 08:32:00 and 420
            // s along the route.
            spec.gps = gpsSamplesAlong(route, group.routeOffsetSeconds + offset, spec.start, kFps, kSecondsPerRecording,
                                       {GpsStatus::A});
            if (group.cityDrive && r == 0)
                for (int s = 0; s < 3; ++s) spec.gps[static_cast<size_t>(s)].status = GpsStatus::V;
            spec.gsensor = gsensorSamples(trace, group.routeOffsetSeconds + offset, kFps, spec.frames);
            spec.iq = iqRecords(kFps, spec.frames);
            if (group.cityDrive) spec.userBlocks = {{5, 32}, {6, 498}};
            // True for the final recording of a marked group only; the flag is also what the
            // DemoCard reports as damaged.
            spec.damage.noIndex = group.lastLosesIndex && r + 1 == group.recordings;
            card.writeRecording(slot, spec);
            if (group.locked) card.setLock(slot, 0x08);
            demo.recordings.push_back(
                {slot, spec.group, spec.start, spec.size, spec.frames, group.locked, spec.damage.noIndex});
        }
    }
    // Three days from 16 May take in both recording days, with drives of 1200 s each.
    card.writeGpsLog(demo.gpsLogSlot, demoGpsLog(route, {2024, 5, 16, 0, 0, 0}, 3, 20 * 60));
    return demo;
}

}  // namespace mkcard
