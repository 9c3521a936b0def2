#include "storage/GpsLog.h"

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
        if (at + 8 > header.size()) break;
        const uint32_t length = ReadLe32(header, at + 4);
        if (length == 0) continue;
        segments.push_back({static_cast<uint64_t>(ReadLe32(header, at)) + kGpsLogHeaderBytes, length});
    }
    return segments;
}

void SortGpsLogList(std::vector<GPSLOG_LIST>& list) {
    std::vector<std::pair<std::time_t, GPSLOG_LIST>> keyed;
    keyed.reserve(list.size());
    for (const GPSLOG_LIST& entry : list) {
        std::tm local{};
        local.tm_year = 100 + entry.startTime[0];
        local.tm_mon = entry.startTime[1] - 1;
        local.tm_mday = entry.startTime[2];
        local.tm_hour = entry.startTime[3];
        local.tm_min = entry.startTime[4];
        local.tm_sec = entry.startTime[5];
        local.tm_isdst = -1;
        keyed.emplace_back(std::mktime(&local), entry);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}
