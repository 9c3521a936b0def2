// Demo: a realistic recorder card.
//
// Default-size card (31 slots). Two days of one-minute recordings at 15 fps,
// gathered in groups (one group per drive):
//   day 1  group 0  3 × 640×480   08:30  GPS along the city route
//          group 1  2 × 640×480   12:10  locked (lock flags 0x08)
//          group 2  3 × 640×480   17:50  the city drive: no fix for the first
//                                        3 s, hard braking at 130 s of the drive
//                                        (recording 3, 10 s in), user blocks
//   day 2  group 3  2 × 1280×480  09:15  two cameras
//          group 4  3 × 640×480   19:40  its last recording lost its index
//                                        (power cut)
// Every recording has GPS, G-sensor (10 samples per second) and IQ blocks
// and a 1 kHz tone. The card's GPS log (three days of drives) is in the last
// slot. Frames are shared between recordings of the same size.
#pragma once

#include "mkcard/Card.h"

#include <string>
#include <vector>

namespace mkcard {

struct DemoRecording {
    int slot = 0;
    int group = 0;
    DateTime start;
    PictureSize size;
    int frames = 0;
    bool locked = false;
    bool damaged = false;
};

struct DemoCard {
    std::vector<DemoRecording> recordings;
    int gpsLogSlot = 0;
};

DemoCard makeDemoCard(const std::string& path);

}  // namespace mkcard
