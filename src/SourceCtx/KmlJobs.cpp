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
void NoteKmlFailure(std::optional<JobUserMessage>& first, const KmlDocument& kml, const std::string& what) {
    const JobUserMessage failure = OutputFailure(what, kml.Error());
    DebugPrint("CSourceBoxCtx: KML export - %s\n", failure.cause.c_str());
    if (!first) first = failure;
}

}  // namespace

std::string GpsLogKmlName(const GPSLOG_LIST& segment) {
    return "Gps_Log" + FormatTime(segment.startTime, "%Y%m%d") + ".kml";
}

bool CSourceBoxCtx::KMLByGroup(const JobRecord* records, int count) {
    WaitForThreadRecorded();
    if (!player_) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    if (!CheckChosenInPlayer(records, count)) return false;
    Post(UM_JOB_STEP);
    std::optional<JobUserMessage> failure;
    for (int r = 0; records && r < count; ++r) {
        const JobRecord& record = records[r];
        std::string name = record.Name();
        if (name.empty()) {
            if (KVCodecInstance* first = player_->OpenRecording(record.recordings.front().path))
                name = GroupDocumentName(*first);
        }
        KmlDocument kml;
        const std::string path = record.Path() + ".kml";
        bool written = kml.Create(path, name, kmlIconUrl_);
        if (!written) {
            NoteKmlFailure(failure, kml, "cannot create " + path);
        } else {
            for (size_t j = 0; j < record.recordings.size(); ++j) {
                KVCodecInstance* codec = player_->OpenRecording(record.recordings[j].path);
                if (!codec) {
                    DebugPrint("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %d \n", static_cast<int>(j));
                    continue;
                }
                const std::vector<uint8_t> samples = codec->GetGPS();
                for (size_t at = 0; at + kGpsSampleBytes <= samples.size(); at += kGpsSampleBytes)
                    kml.AddSample(std::span<const uint8_t>(samples).subspan(at, kGpsSampleBytes), true);
                if (!m_running.load()) {
                    DebugPrint("CSourceBoxCtx::KMLByGroup - !m_running 4\n");
                    break;
                }
            }
            written = kml.Finish();
            if (!written) NoteKmlFailure(failure, kml, "cannot write " + path);
        }
        // A step counts a file written: a failed export does not reach its end.
        if (written) Post(UM_JOB_STEP);
        if (!m_running.load()) {
            DebugPrint("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    player_->CloseInfoCodec();
    if (failure) {
        refusal_ = std::move(failure);
        return false;
    }
    ResetJobState();
    Post(UM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::KMLByGpsLog(const JobRecord& record) {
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

    std::optional<JobUserMessage> failure;
    if (log) {
        const std::string base = record.Path();
        KmlDocument kml;
        std::string previousDay;
        auto finish = [&] {
            if (kml.IsOpen() && !kml.Finish()) NoteKmlFailure(failure, kml, "cannot write " + kml.Path());
        };
        for (const GPSLOG_LIST& segment : gpsLogList_) {
            if (!m_running.load()) {
                DebugPrint("CSourceBoxCtx::KMLByGpsLog - !m_running\n");
                break;
            }
            const std::string day = FormatTime(segment.startTime, "%Y/%m/%d");
            if (day != previousDay) {
                finish();
                previousDay = day;
                const std::string path = base + GpsLogKmlName(segment);
                if (!kml.Create(path, day, kmlIconUrl_, KmlLines::kPerSegment))
                    NoteKmlFailure(failure, kml, "cannot create " + path);
            }
            kml.NewSegment();
            std::array<uint8_t, kGpsSampleBytes> sample{};
            for (uint32_t k = 0; kml.IsOpen() && k < segment.length / kGpsSampleBytes; ++k) {
                const int64_t at = int64_t{segment.fileOffset} + int64_t{kGpsSampleBytes} * k;
                if (log->Seek(at, FileIOInstance::kBegin) != at ||
                    log->Read(sample.data(), kGpsSampleBytes) != kGpsSampleBytes)
                    break;
                kml.AddSample(sample, false);
            }
        }
        finish();
        log->Close();
    }
    if (failure) {
        refusal_ = std::move(failure);
        return false;
    }
    ResetJobState();
    Post(UM_JOB_DONE);
    return true;
}
