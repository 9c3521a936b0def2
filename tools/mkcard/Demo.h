// Demo: a realistic recorder card, one the recorder has used for a while.
//
// Default-size card (31 slots). Two days of one-minute recordings at 15 fps,
// gathered in groups (one group per drive), with the group numbers the
// recorder wrote:
//   day 1  number 1  3 x 640x480   08:30  GPS along the city route
//          number 2  2 x 640x480   12:10  locked (lock flags 0x08)
//          number 3  3 x 640x480   17:50  the city drive: no fix for the first
//                                         3 s, hard braking at 130 s of the
//                                         drive (recording 3, 10 s in), user
//                                         blocks
//   day 2  number 4  2 x 1280x480  09:15  two cameras
//          number 2  3 x 640x480   19:40  the locked drive's number again (the
//                                         recorder reuses its numbers); its
//                                         last recording lost its index
//                                         (power cut)
// The recorder goes round slots 1 to 30 (slot 31 keeps the card's GPS log,
// three days of drives) and has gone round once: the oldest recording lies
// in slot 24, the city drive wraps from slots 29 and 30 to slot 1, and the
// newest recording lies in slot 6; slots 7 to 23 are empty. Every recording
// has GPS, G-sensor (10 samples per second) and IQ blocks and a 1 kHz tone.
// Frames are shared between recordings of the same size.
#pragma once

#include "mkcard/Card.h"

#include <string>
#include <vector>

namespace mkcard {

struct DemoRecording {
    int slot = 0;
    int group = 0;  // the group number written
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
