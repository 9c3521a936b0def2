// SpeedTest: measures a card's read and write speed in its last 128 MiB
// without changing its contents.
//
//   read test   10 reads of 64 KiB from the start of the area
//   write test  continuing behind the read area, 2000 times: read 64 KiB,
//               write the same bytes back at the same place, move on 64 KiB
//               and report progress i / 20 + 1 (i = 0 ... 1999); then read
//               sector 0 of the card and write it back
//   read speed  640 KiB over the read test's time, in kB/s
//   write speed 0x7D00000 bytes over the write test's time, in bytes per
//               millisecond (about kB/s)
// Times are measured on the steady clock in microseconds (at least 1), so
// that a fast card never divides by zero.
#pragma once

#include "storage/CStoReader.h"
#include "cardprep/FatFormatter.h"

#include <cstdint>
#include <string>

struct SpeedTestResult {
    uint64_t readKBytesPerSecond = 0;
    uint64_t writeBytesPerMillisecond = 0;
};

// The test area: the last 128 MiB of a card of `diskSectors` sectors.
uint64_t SpeedTestAreaOffset(uint64_t diskSectors);

// Runs the test on `device` (open for reading and writing). False when a
// positioning, a read or a write fails; the test ends there.
bool RunSpeedTest(CStoReader& device, uint64_t diskSectors, const ProgressCallback& progress, SpeedTestResult& result);

// "%s%d kB/sec  %s%d kB/sec" with strings 132 ("Read speed :") and 133
// ("Write speed :") of the current language and the two speeds.
std::string SpeedTestMessage(const SpeedTestResult& result);
