/*
 * Stores GPS segments back to back behind a table of offsets and lengths, and makes up a sample
 * log of drives to store. Storage order and table order are independent: tablePositions decides
 * which entry describes which segment.
 */
#include "mkcard/GpsLog.h"

#include "mkcard/Recording.h"

namespace mkcard {

GpsLogLayout writeGpsLog(ImageFile& image, uint64_t slotStart, const GpsLogSpec& spec) {
    if (!spec.tablePositions.empty() && spec.tablePositions.size() != spec.segments.size())
        throw MkcardError("GPS log: one table position per segment is needed");
    Bytes header(kGpsLogHeaderSize, 0);
    putText(header, 0, "GPSL");
    GpsLogLayout layout;
    uint64_t offset = 0;
    for (size_t i = 0; i < spec.segments.size(); ++i) {
        const int entry = spec.tablePositions.empty() ? static_cast<int>(i) : spec.tablePositions[i];
        if (entry < 0 || entry >= kGpsLogTableEntries)
            throw MkcardError("GPS log: table position " + std::to_string(entry) + " out of range");
        const Bytes data = encodeGpsSamples(spec.segments[i]);
        // A segment may end exactly at kIqBlockOffset but not pass it.
        if (kGpsLogHeaderSize + offset + data.size() > kIqBlockOffset)
            throw MkcardError("GPS log does not fit its slot");
        // Entry 2 has its offset at byte 48 and its length at byte 52; the last entry ends exactly
        // at 0x20000. The table counts offsets from the end of the header, the returned layout
        // from the start of the slot.
        put32(header, 32 + static_cast<size_t>(entry) * 8, static_cast<uint32_t>(offset));
        put32(header, 36 + static_cast<size_t>(entry) * 8, static_cast<uint32_t>(data.size()));
        image.write(slotStart + kGpsLogHeaderSize + offset, data);
        layout.segmentOffsets.push_back(kGpsLogHeaderSize + offset);
        layout.segmentLengths.push_back(static_cast<uint32_t>(data.size()));
        offset += data.size();
    }
    // The header goes out last, when every entry is known. If a segment is refused, earlier ones
    // may already be written but the slot's old header is untouched.
    image.write(slotStart, header);
    return layout;
}

GpsLogSpec demoGpsLog(const Route& route, DateTime firstDay, int days, int secondsPerDrive) {
    GpsLogSpec spec;
    for (int d = 0; d < days; ++d) {
        const DateTime day = firstDay.plusSeconds(static_cast<int64_t>(d) * 86400);
        for (int drive = 0; drive < 2; ++drive) {
            // The hours are added to the day's time, so firstDay should be a midnight to get
            // drives at 08:00 and 18:00.
            const DateTime start = day.plusSeconds(drive == 0 ? 8 * 3600 : 18 * 3600);
            auto samples = gpsSamplesAlong(route, 0, start, 1, secondsPerDrive, {GpsStatus::A});
            for (size_t k = 0; k < samples.size(); ++k) samples[k].frame = static_cast<uint16_t>(k);
            if (d == 0 && drive == 1 && !samples.empty()) samples.front().status = GpsStatus::V;
            spec.segments.push_back(std::move(samples));
            // Day 0 puts its morning in entry 1 and its evening in entry 0, day 1 in entries 3 and
            // 2.
            spec.tablePositions.push_back(2 * d + (1 - drive));
        }
    }
    return spec;
}

}  // namespace mkcard
