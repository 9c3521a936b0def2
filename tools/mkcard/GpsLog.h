// GpsLog: the recorder's GPS log, kept in one recording slot instead of a
// recording. The first 0x20000 bytes are its header: "GPSL" at 0 and, from
// byte 32, 16380 entries {32-bit segment offset counted from 0x20000, 32-bit
// segment length in bytes (0 = empty entry)}. Segments hold 32-byte GPS samples.
#pragma once

#include "mkcard/ImageFile.h"
#include "mkcard/SideData.h"

#include <cstdint>
#include <vector>

namespace mkcard {

constexpr uint64_t kGpsLogHeaderSize = 0x20000;
constexpr int kGpsLogTableEntries = 16380;

struct GpsLogSpec {
    std::vector<std::vector<GpsSample>> segments;  // stored in this order from 0x20000
    // Table position of each segment; empty = segment i in entry i. Lets a test
    // store segments out of time order or leave empty entries between them.
    std::vector<int> tablePositions;
};

// Where each segment landed: file offsets in the slot (0x20000 + table offset).
struct GpsLogLayout {
    std::vector<uint64_t> segmentOffsets;
    std::vector<uint32_t> segmentLengths;
};

GpsLogLayout writeGpsLog(ImageFile& image, uint64_t slotStart, const GpsLogSpec& spec);

// A log of several drives over `days` days from `firstDay`: each day has a
// morning and an evening drive along `route` (samples every second, mostly
// 'A'; the first day's evening drive starts with a 'V' sample), stored with
// the evening drive of each day in the table before its morning drive.
GpsLogSpec demoGpsLog(const Route& route, DateTime firstDay, int days, int secondsPerDrive);

}  // namespace mkcard
