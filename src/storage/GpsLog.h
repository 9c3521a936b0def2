// GpsLog: the recorder's GPS log file, one of the card's recording slots.
//
// Its first 0x20000 bytes are a header: "GPSL" at offset 0 and, from offset
// 32, 16 380 entries of 8 bytes {32-bit segment offset counted from byte
// 0x20000, 32-bit segment length, 0 for an empty entry}. Segments hold
// 32-byte GPS samples; byte 2 of a sample is its status ('A' valid fix in
// degrees and minutes, 'B' valid fix in decimal degrees, 'V' no fix) and
// bytes 23-28 its date and time (year - 2000, month, day, hour, minute,
// second).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint32_t kGpsLogHeaderBytes = 0x20000;
constexpr uint32_t kGpsLogTableOffset = 32;
constexpr uint32_t kGpsLogEntries = 16380;
constexpr uint32_t kGpsSampleBytes = 32;

// One usable segment of the GPS log: the time of its first sample, where it
// starts in the log file (table offset + 0x20000) and its length in bytes.
struct GPSLOG_LIST {
    std::array<uint8_t, 6> startTime{};
    uint32_t fileOffset = 0;
    uint32_t length = 0;
};

// A header entry with a non-zero length; the offset is already counted
// from the start of the log file (64-bit, so a hostile offset cannot wrap).
struct GpsLogSegment {
    uint64_t fileOffset = 0;
    uint32_t length = 0;
};

// True when `header` starts with "GPSL".
bool IsGpsLogHeader(std::span<const uint8_t> header);

// The non-empty segments of a header of kGpsLogHeaderBytes bytes, in table
// order; a shorter buffer gives the entries it holds completely.
std::vector<GpsLogSegment> GpsLogSegments(std::span<const uint8_t> header);

// Sorts the list by start time read as local time, ascending; entries with
// the same time keep their order.
void SortGpsLogList(std::vector<GPSLOG_LIST>& list);
