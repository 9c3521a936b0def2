/*
 * Times plain reads and then read-and-write-back pairs along one advancing offset, and turns both
 * times into speeds and a line of text.
 */
#include "cardprep/SpeedTest.h"

#include "app/StringCatalogue.h"
#include "storage/CardLayout.h"
#include "cardprep/SectorIo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kTransferBytes = 0x10000;
constexpr uint32_t kReadTransfers = 10;
constexpr uint32_t kWriteTransfers = 2000;
constexpr uint64_t kAreaSectors = 0x40000;  // 128 MiB
constexpr uint64_t kWriteTestBytes = 0x7D00000;

using Clock = std::chrono::steady_clock;

uint64_t MicrosecondsSince(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    return std::max<uint64_t>(1, static_cast<uint64_t>(elapsed));
}

}  // namespace

uint64_t SpeedTestAreaOffset(uint64_t diskSectors) {
    // The minimum keeps the subtraction from wrapping: a card smaller than the area gives offset
    // 0.
    return (diskSectors - std::min(diskSectors, kAreaSectors)) * kSectorSize;
}

bool RunSpeedTest(CStoReader& device, uint64_t diskSectors, const ProgressCallback& progress, SpeedTestResult& result) {
    std::vector<uint8_t> buffer(kTransferBytes);
    uint64_t offset = SpeedTestAreaOffset(diskSectors);

    const Clock::time_point readStart = Clock::now();
    // The offset is not reset afterwards, so the write test starts 640 KiB into the area. Both
    // loops cover 2010 x 65536 = 131727360 bytes, which fits in its 134217728.
    for (uint32_t i = 0; i < kReadTransfers; ++i, offset += kTransferBytes) {
        if (!ReadAt(device, offset, buffer)) return false;
    }
    const uint64_t readMicroseconds = MicrosecondsSince(readStart);

    const Clock::time_point writeStart = Clock::now();
    for (uint32_t i = 0; i < kWriteTransfers; ++i, offset += kTransferBytes) {
        if (!ReadAt(device, offset, buffer) || !WriteAt(device, offset, buffer)) return false;
        // Twenty transfers make one percent: i = 19 gives 1, i = 20 gives 2, i = 1999 gives 100.
        if (progress) progress(static_cast<int>(i / 20 + 1));
    }
    Sector first{};
    if (!ReadAt(device, 0, first) || !WriteAt(device, 0, first)) return false;
    // Taken after the sector 0 round trip, whose time therefore counts.
    const uint64_t writeMicroseconds = MicrosecondsSince(writeStart);

    result.readKBytesPerSecond = uint64_t{kReadTransfers} * (kTransferBytes / 1024) * 1000000 / readMicroseconds;
    // The constant equals 2000 x 65536 = 131072000 bytes; over 13107200 microseconds that gives
    // 10000.
    result.writeBytesPerMillisecond = kWriteTestBytes * 1000 / writeMicroseconds;
    return true;
}

std::string SpeedTestMessage(const SpeedTestResult& result) {
    char text[512];
    std::snprintf(text, sizeof text, "%s%llu kB/sec  %s%llu kB/sec", LoadLangString(kTextReadSpeed).c_str(),
                  static_cast<unsigned long long>(result.readKBytesPerSecond), LoadLangString(kTextWriteSpeed).c_str(),
                  static_cast<unsigned long long>(result.writeBytesPerMillisecond));
    return text;
}
