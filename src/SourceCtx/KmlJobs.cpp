// KMLByGroup and KMLByGpsLog: GPS tracks as KML documents.
#include "SourceCtx/CSourceBoxCtx.h"
#include "SourceCtx/KmlDocument.h"
#include "base/RecorderTime.h"
#include "app/DebugPrint.h"
#include "storage/QDiskFileIO.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// A six-byte time {year - 2000, month, day, hour, minute, second} as local
// time, formatted.
std::string FormatTime(std::span<const uint8_t, 6> time, const char* format) {
    const std::tm local = RecorderLocalTime(time);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The document name of a record whose own name is empty: the recorder's
// group field of its first recording (counted from 1) and its start time.
// The front end names its records itself, with the player's group number
// (JobRecordBuilder.h), which is the number the user sees.
std::string GroupDocumentName(KVCodecInstance& codec) {
    const std::optional<VendorHeader> header = VendorHeader::Decode(codec.GetHeader());
    if (!header) return {};
    std::array<uint8_t, RecordTime::kSize> start{};
    header->startTime.Encode(start);
    return "Group " + std::to_string(header->group + 1) + " " + FormatTime(start, "%Y/%m/%d %H:%M:%S");
}

// Keeps the first failure of an export (`what` failed on `kml`), and
// traces every one.
void NoteKmlFailure(std::optional<Status<JobCode>>& first, const KmlDocument& kml, const std::string& what) {
    const Status<JobCode> failure = OutputFailure(what, kml.Path(), kml.Error());
    DebugPrint("CSourceBoxCtx: KML export - %s\n", failure.Describe().c_str());
    if (!first) first = failure;
}

}  // namespace

std::string GpsLogKmlName(const GPSLOG_LIST& segment) {
    return "Gps_Log" + FormatTime(segment.startTime, "%Y%m%d") + ".kml";
}

bool CSourceBoxCtx::KMLByGroup() {
    if (!CheckChosenInSource()) return false;
    Post(UM_JOB_STEP);
    std::optional<Status<JobCode>> failure;
    for (const JobRecord& record : task_.records) {
        std::string name = record.Name();
        if (name.empty()) {
            if (const auto first = OpenInSource(record.recordings.front().path))
                name = GroupDocumentName(first->Vendor());
        }
        KmlDocument kml;
        const std::string path = record.Path() + ".kml";
        bool written = kml.Create(path, name, task_.kmlIconUrl);
        if (!written) {
            NoteKmlFailure(failure, kml, "cannot create " + path);
        } else {
            for (const JobRecording& recording : record.recordings) {
                // Every recording was there when the job began: one that no
                // longer opens went with its source, and a track without it
                // would be cut short.
                const std::unique_ptr<SourceRecording> opened = OpenInSource(recording.path);
                if (!opened) {
                    kml.Discard();
                    return Fail(JobCode::kSourceLost, "cannot read " + recording.path, task_.cardName);
                }
                const std::vector<uint8_t> samples = opened->Vendor().GetGPS();
                for (size_t at = 0; at + kGpsSampleBytes <= samples.size(); at += kGpsSampleBytes)
                    kml.AddSample(std::span<const uint8_t>(samples).subspan(at, kGpsSampleBytes), true);
                if (!Running()) break;
            }
            // A stop by the user keeps the track read so far; a source that
            // is being left would leave a track cut short that looks whole.
            if (control_.StopReason() == TaskStop::kSourceLeft) {
                kml.Discard();
                NoteStop();
                return false;
            }
            written = kml.Finish();
            if (!written) NoteKmlFailure(failure, kml, "cannot write " + path);
        }
        // A step counts a file written: a failed export does not reach its end.
        if (written) {
            outcome_.files.push_back(path);
            Post(UM_JOB_STEP);
        }
        if (!Running()) {
            NoteStop();
            return false;
        }
    }
    if (failure) {
        outcome_.status = *failure;
        return false;
    }
    return true;
}

bool CSourceBoxCtx::KMLByGpsLog() {
    std::unique_ptr<QDiskFileIO> log;
    for (const DirFileEntry& entry : cardReader_.FileEntries()) {
        auto file = std::make_unique<QDiskFileIO>(cardReader_);
        if (!file->Open(entry.LookupText(), "r")) continue;
        std::array<uint8_t, kGpsSampleBytes> head{};
        if (file->Read(head.data(), kGpsSampleBytes) == kGpsSampleBytes && IsGpsLogHeader(head)) {
            log = std::move(file);
            break;
        }
        file->Close();
    }

    std::optional<Status<JobCode>> failure;
    if (log) {
        const std::string base = task_.records.front().Path();
        KmlDocument kml;
        std::string previousDay;
        auto finish = [&] {
            if (!kml.IsOpen()) return;
            if (kml.Finish())
                outcome_.files.push_back(kml.Path());
            else
                NoteKmlFailure(failure, kml, "cannot write " + kml.Path());
        };
        for (const GPSLOG_LIST& segment : task_.gpsLog) {
            if (!Running()) {
                DebugPrint("CSourceBoxCtx::KMLByGpsLog - stopped\n");
                break;
            }
            const std::string day = FormatTime(segment.startTime, "%Y/%m/%d");
            if (day != previousDay) {
                finish();
                previousDay = day;
                const std::string path = base + GpsLogKmlName(segment);
                if (!kml.Create(path, day, task_.kmlIconUrl, KmlLines::kPerSegment))
                    NoteKmlFailure(failure, kml, "cannot create " + path);
            }
            kml.NewSegment();
            std::array<uint8_t, kGpsSampleBytes> sample{};
            for (uint32_t k = 0; kml.IsOpen() && k < segment.length / kGpsSampleBytes; ++k) {
                const int64_t at = int64_t{segment.fileOffset} + int64_t{kGpsSampleBytes} * k;
                if (log->Seek(at, FileIOInstance::kBegin) != at ||
                    log->Read(sample.data(), kGpsSampleBytes) != kGpsSampleBytes) {
                    kml.Discard();
                    log->Close();
                    return Fail(JobCode::kSourceLost, "cannot read the GPS log", task_.cardName);
                }
                kml.AddSample(sample, false);
            }
        }
        if (control_.StopReason() == TaskStop::kSourceLeft)
            kml.Discard();
        else
            finish();
        log->Close();
        if (!Running()) NoteStop();
    }
    if (failure) {
        outcome_.status = *failure;
        return false;
    }
    return outcome_.Done();
}
