/*
 * Decodes the log's header table into segments and puts a finished segment list into time order;
 * both work on memory alone, the caller having read the bytes from the card.
 */
#include "storage/GpsLog.h"

#include "base/RecorderTime.h"
#include "storage/CardLayout.h"

#include <algorithm>
#include <ctime>
#include <utility>

bool IsGpsLogHeader(std::span<const uint8_t> header) {
    return header.size() >= 4 && header[0] == 'G' && header[1] == 'P' && header[2] == 'S' && header[3] == 'L';
}

std::vector<GpsLogSegment> GpsLogSegments(std::span<const uint8_t> header) {
    std::vector<GpsLogSegment> segments;
    for (uint32_t i = 0; i < kGpsLogEntries; ++i) {
        const size_t at = kGpsLogTableOffset + static_cast<size_t>(i) * 8;
        // In a full header the last entry starts at 32 + 16379 x 8 = 131064 and ends at 131072,
        // exactly 0x20000.
        if (at + 8 > header.size()) break;
        const uint32_t length = ReadLe32(header, at + 4);
        if (length == 0) continue;
        segments.push_back({static_cast<uint64_t>(ReadLe32(header, at)) + kGpsLogHeaderBytes, length});
    }
    return segments;
}

void SortGpsLogList(std::vector<GPSLOG_LIST>& list) {
    // Each time is converted once here, not at every comparison.
    std::vector<std::pair<int64_t, GPSLOG_LIST>> keyed;
    keyed.reserve(list.size());
    for (const GPSLOG_LIST& entry : list) keyed.emplace_back(RecorderTimeValue(entry.startTime), entry);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}
