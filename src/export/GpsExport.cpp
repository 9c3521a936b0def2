/*
 * Collects GPS points into tracks and writes them as one file. ExportGpsTracks reads them from
 * recordings and ExportGpsLog from the card's log; both build the complete track list in memory
 * and end in WriteGpsFile, the one place here that opens the output. A stop request or a read
 * failure of the log therefore returns before the output is opened, and once writing begins the
 * control is no longer asked.
 */
#include "export/GpsExport.h"

#include "base/RecorderTime.h"
#include "export/PartialOutput.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

#include <algorithm>
#include <ctime>

namespace {

// "%Y/%m/%d %H:%M:%S"-style text of seconds since the epoch in local time.
std::string LocalText(int64_t seconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64] = {};
    // An empty text stands for a time that cannot be converted or a result that does not fit the
    // buffer. localtime_r fills the caller's own tm, so no static buffer is shared between
    // threads.
    if (localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, format, &local) == 0) return {};
    return text;
}

ExportOutcome Stopped() {
    return ExportOutcome::Failure(ExportResult::kStopped, "stopped before the file was written");
}

}  // namespace

ExportOutcome WriteGpsFile(const std::vector<GpsTrack>& tracks, const std::string& output, GpsFileFormat format) {
    ExportOutcome outcome;
    TextOutput file(output);
    std::string error;
    if (!file.Open(error)) return ExportOutcome::Failure(ExportResult::kWriteFailed, error);
    file.Write(format == GpsFileFormat::kGpx ? GpxText(tracks) : GpsCsvText(tracks));
    if (!file.Finish(error)) return ExportOutcome::Failure(ExportResult::kWriteFailed, error);
    // Points are counted only once the file is complete.
    for (const GpsTrack& track : tracks)
        for (const GpsSegment& segment : track.segments) outcome.items += static_cast<int64_t>(segment.points.size());
    outcome.files.push_back(output);
    return outcome;
}

ExportOutcome ExportGpsTracks(const RecordingSource& source, const std::vector<GpsTrackChoice>& choices,
                              const std::string& output, GpsFileFormat format, const TaskControl& control) {
    int64_t total = 0;
    // Every position is checked before the first recording is opened, so one bad position refuses
    // the whole export. The sizes add up to the progress total, in which a recording named by two
    // choices counts twice.
    for (const GpsTrackChoice& choice : choices) {
        for (int position : choice.recordings)
            if (!source.Contains(position))
                return ExportOutcome::Failure(ExportResult::kNothingChosen,
                                              "the source has no recording " + std::to_string(position + 1));
        total += static_cast<int64_t>(choice.recordings.size());
    }
    if (total == 0) return ExportOutcome::Failure(ExportResult::kNothingChosen, "no recording was named");

    std::vector<GpsTrack> tracks;
    std::vector<std::string> notes;
    // Tells recordings without samples from samples without a fix when no track results.
    bool anySamples = false;
    int64_t done = 0;
    for (const GpsTrackChoice& choice : choices) {
        GpsTrack track;
        track.name = choice.name;
        for (int position : choice.recordings) {
            if (control.StopRequested()) return Stopped();
            const std::unique_ptr<SourceRecording> recording = source.Open(position);
            const std::string name = RecordingSource::NameOf(source.Info(position));
            if (!recording) {
                notes.push_back(name + " cannot be read; it adds no segment");
            } else {
                // The name comes from the first recording of the choice that opens, even if that
                // one turns out to have no fix.
                if (track.name.empty()) track.name = LocalText(recording->StartTime(), "%Y/%m/%d %H:%M:%S");
                const FrameClock clock{recording->FrameTimeMs(0), recording->FramesPerSecond()};
                TrackPoints points = TrackPointsOf(recording->Vendor().GetGPS(), clock);
                anySamples = anySamples || points.content != GpsContent::kNoSamples;
                if (!points.points.empty()) track.segments.push_back({name, std::move(points.points)});
            }
            // Unreadable recordings count too, so the progress still reaches the total.
            control.Report(++done, total);
        }
        if (!track.segments.empty()) tracks.push_back(std::move(track));
    }
    if (tracks.empty()) {
        ExportOutcome failure =
            ExportOutcome::Failure(anySamples ? ExportResult::kNoGpsFix : ExportResult::kNoGpsData,
                                   anySamples ? "the GPS samples of the recordings hold no position fix"
                                              : "the recordings carry no GPS samples");
        failure.notes = std::move(notes);
        return failure;
    }
    ExportOutcome outcome = WriteGpsFile(tracks, output, format);
    // WriteGpsFile starts a fresh outcome, so the notes are added afterwards; they are kept on a
    // write failure as well.
    outcome.notes = std::move(notes);
    return outcome;
}

ExportOutcome ExportGpsLog(QDiskSystem& card, const std::string& output, GpsFileFormat format,
                           const TaskControl& control) {
    const std::vector<GPSLOG_LIST> segments = card.GetGPSLogList();
    QDiskFileIO log(card);
    std::vector<uint8_t> header;
    if (segments.empty() || !card.OpenGpsLog(log, header))
        return ExportOutcome::Failure(ExportResult::kNoGpsLog, "the card holds no GPS log segment with a position fix");

    const uint64_t logSize = static_cast<uint64_t>(log.Tell(FileIOInstance::kEnd));
    std::vector<GpsTrack> tracks;
    std::string previousDay;
    std::vector<uint8_t> block;
    for (size_t k = 0; k < segments.size(); ++k) {
        if (control.StopRequested()) return Stopped();
        const GPSLOG_LIST& segment = segments[k];
        // A segment never reads past the log's slot, whatever its length says.
        const uint64_t available = segment.fileOffset < logSize ? logSize - segment.fileOffset : 0;
        // Dividing and multiplying again rounds down to whole samples. A segment that starts at or
        // beyond the end of the log gets length 0 and is reported as a read failure below.
        const uint64_t length = std::min<uint64_t>(segment.length, available) / kGpsSampleBytes * kGpsSampleBytes;
        block.resize(length);
        if (length == 0 || log.Seek(segment.fileOffset, FileIOInstance::kBegin) != segment.fileOffset ||
            log.Read(block.data(), static_cast<uint32_t>(length)) != length) {
            log.Close();
            return ExportOutcome::Failure(ExportResult::kReadFailed, "the GPS log's segment " + std::to_string(k + 1) +
                                                                         " cannot be read from the card");
        }
        const std::string day = LocalText(RecorderTimeValue(segment.startTime), "%Y/%m/%d");
        // A new track starts when the local day differs from that of the segment before, so there
        // is one track per day only while the list is in time order.
        if (tracks.empty() || day != previousDay) tracks.push_back({day, {}});
        previousDay = day;
        TrackPoints points = TrackPointsOf(block, std::nullopt);
        // The empty recording name makes the CSV leave the recording and frame columns empty.
        if (!points.points.empty()) tracks.back().segments.push_back({"", std::move(points.points)});
        control.Report(static_cast<int64_t>(k + 1), static_cast<int64_t>(segments.size()));
    }
    log.Close();
    return WriteGpsFile(tracks, output, format);
}
