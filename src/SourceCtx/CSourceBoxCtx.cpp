/*
 * Carries out one job on recordings and reports how it ended. Run refuses an incomplete request,
 * scans the card where the job needs it, and hands over to the method for the job's kind. CardScan
 * has to come first for card jobs: it opens the device and sets dataAreaOffset_, from which
 * RecordingStart works out positions. Before a job relies on the chosen recordings,
 * FindChosenOnCard or CheckChosenInSource confirms that they are still the ones listed. Failures
 * are gathered in outcome_ through Fail, which keeps the first.
 */
#include "SourceCtx/CSourceBoxCtx.h"

#include "app/DebugPrint.h"
#include "base/RecorderTime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr uint32_t kDirectoryBytes = kRecordingTableBytes;  // 8192

bool StartsWith(const uint8_t* bytes, const char* text) { return std::memcmp(bytes, text, std::strlen(text)) == 0; }

// Resolution code of a picture size (the entry's byte 11).
uint8_t ResolutionCode(uint32_t width, uint32_t height) {
    if (width == 1280 && height == 720) return 1;
    if (width == 640 && height == 480) return 2;
    if (width == 720 && height == 480) return 3;
    if (width == 720 && height == 576) return 4;
    if (width == 1280 && height == 480) return 5;
    if (width == 640 && (height == 390 || height == 360)) return 6;
    // A size not listed is no error; the entry is filled all the same.
    return 0;
}

// Where the first sector of a recording holds its six start-time bytes. FindChosenOnCard also
// compares them to recognise a recording.
constexpr size_t kStartTimeAt = 310;

// Fills a table entry from the first sector of its recording; byte 12 takes
// the entry number, byte 22 its lock byte.
void FillEntryFromHeader(DirFileEntry& entry, const Sector& header, int number,
                         std::span<const uint8_t, kLockMapBytes> lockMap) {
    // Byte 0, the status, is left as the table has it.
    std::fill(entry.bytes.begin() + 1, entry.bytes.begin() + 11, 0);
    entry.bytes[11] = ResolutionCode(ReadLe32(header, 64), ReadLe32(header, 68));
    entry.bytes[12] = static_cast<uint8_t>(number);
    entry.bytes[13] = header[132];
    std::copy_n(header.begin() + kStartTimeAt, 6, entry.bytes.begin() + 14);
    // The map has two bytes for each entry and the second is used: entry 3 takes byte 7.
    entry.bytes[22] = lockMap[2 * static_cast<size_t>(number) + 1];
    entry.bytes[24] = header[321];
    const uint32_t frames = ReadLe32(header, 48);
    std::copy_n(header.begin() + 48, 4, entry.bytes.begin() + 28);
    // Marks a recording whose header counts no frames.
    entry.bytes[23] = frames == 0 ? 1 : 0;
}

// The entries of a recording table (8192 bytes), in slot order.
std::vector<DirFileEntry> TableEntries(std::span<const uint8_t> table) {
    std::vector<DirFileEntry> entries;
    for (size_t at = 0; at + kDirEntrySize <= table.size(); at += kDirEntrySize)
        entries.push_back(
            DirFileEntry::FromBytes(std::span<const uint8_t, kDirEntrySize>(table.data() + at, kDirEntrySize)));
    return entries;
}

// "PICT0007 is no longer the recording of 2024/05/17 08:30:00": the refusal
// of a job whose chosen recording has gone or changed.
std::string ChangedSourceText(bool card, const JobRecording& recording) {
    std::array<uint8_t, RecordTime::kSize> stamp{};
    recording.start.Encode(stamp);
    const std::tm local = RecorderLocalTime(stamp);
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
    const std::string source = card ? "card" : "files";
    return "The " + source + " changed since the recordings were listed: " + recording.path +
           " is no longer the recording of " + when + ". Nothing was written; open the " + source +
           " again and choose the recordings again.";
}

}  // namespace

// An exhausted quota and a file-size limit are reported like a full disk.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

Status<JobCode> OutputFailure(const std::string& what, const std::string& path, int error) {
    return Status<JobCode>::Failure(IsDiskFull(error) ? JobCode::kDiskFull : JobCode::kOutputFailed, what, path, error);
}

const char* JobCodeName(JobCode code) {
    switch (code) {
    case JobCode::kDone:
        return "done";
    case JobCode::kStopped:
        return "stopped";
    case JobCode::kSourceLost:
        return "source-lost";
    case JobCode::kSourceChanged:
        return "source-changed";
    case JobCode::kNothingChosen:
        return "nothing-chosen";
    case JobCode::kCardUnreadable:
        return "card-unreadable";
    case JobCode::kCardWriteFailed:
        return "card-write-failed";
    case JobCode::kOutputFailed:
        return "output-failed";
    case JobCode::kDiskFull:
        return "disk-full";
    case JobCode::kOutOfMemory:
        return "out-of-memory";
    }
    return "failed";
}

// An empty string means that the request can be carried out. Only the first record's path is
// tested for the output folder.
std::string JobRequestRefusal(const std::vector<JobRecord>& records) {
    if (records.empty()) return "no recording was chosen";
    if (records.front().Path().empty()) return "no output folder was chosen";
    return {};
}

CSourceBoxCtx::CSourceBoxCtx(JobTask task, const RecordingSource& source, const TaskControl& control,
                             MessageTarget* owner, const DeviceCatalogue& catalogue, QDiskSystem& cardReader)
    : CStoReader(catalogue),
      task_(std::move(task)),
      source_(source),
      control_(control),
      owner_(owner),
      catalogue_(catalogue),
      cardReader_(cardReader) {
    outcome_.kind = task_.kind;
}

// The methods' return values are dropped here because they report through outcome_. Whatever
// happens, the device is closed before the outcome is returned.
JobOutcome CSourceBoxCtx::Run() {
    const int kind = task_.kind;
    DebugPrint("CSourceBoxCtx: job start...%s\n", JobKindName(kind));
    bool ran = true;
    if (const std::string refusal = JobRequestRefusal(task_.records); !refusal.empty() && kind != AVI_EVENT_PLAY) {
        // Fail returns false, so `ran` also keeps the job method from starting.
        ran = Fail(JobCode::kNothingChosen, refusal);
    } else if (task_.OnCard() && kind != AVI_EVENT_KML_BY_GROUP && kind != AVI_EVENT_PLAY) {
        ran = CardScan();
    }
    if (ran) {
        switch (kind) {
        case AVI_EVENT_RECORD_BY_GROUP:
            FATSaveByGroup();
            break;
        case AVI_EVENT_REPAIR:
        case AVI_EVENT_REPAIR_BY_GROUP:
            RepairByGroup();
            break;
        case AVI_EVENT_DELETE_BY_GROUP:
            DeleteByGroup();
            break;
        case AVI_EVENT_UNLOCK_BY_GROUP:
            UnlockByGroup();
            break;
        case AVI_EVENT_KML_BY_GROUP:
            KMLByGroup();
            break;
        case AVI_EVENT_KML_BY_GPSLOG:
            KMLByGpsLog();
            break;
        // A kind without a case, such as AVI_EVENT_PLAY, does no work here.
        default:
            break;
        }
    }
    CStoReader::Close();
    if (!outcome_.Done())
        DebugPrint("CSourceBoxCtx: %s: %s\n", JobCodeName(outcome_.status.code), outcome_.status.Describe().c_str());
    DebugPrint("CSourceBoxCtx: job end\n");
    return outcome_;
}

void CSourceBoxCtx::NoteStop() {
    // A failure noted earlier says more than the stop, so it is kept.
    if (!outcome_.Done()) return;
    // A stop because the source went away counts as a lost source, not as the user's stop.
    if (control_.StopReason() == TaskStop::kSourceLeft)
        Fail(JobCode::kSourceLost, "the source was closed before the job had ended", task_.cardName);
    else
        outcome_.status.code = JobCode::kStopped;
}

// The first failure is kept, as later ones are often its consequences; a noted stop may still be
// replaced by a failure. It returns false so that callers can write `return Fail(...)`.
bool CSourceBoxCtx::Fail(JobCode code, std::string detail, std::string path, int osError) {
    if (outcome_.Done() || outcome_.status.code == JobCode::kStopped)
        outcome_.status = Status<JobCode>::Failure(code, std::move(detail), std::move(path), osError);
    return false;
}

bool CSourceBoxCtx::CardLost(const std::string& what) {
    // Read before Close, which may change it. With no system error, the text names a removed card
    // or a short image as the cause.
    const int error = LastError();
    CStoReader::Close();
    const std::string card = task_.cardName.empty() ? std::string("the card") : task_.cardName;
    return Fail(JobCode::kSourceLost,
                what + " of " + card + (error == 0 ? " (the card was removed, or the image is cut short)" : ""),
                task_.cardName, error);
}

std::vector<DirFileEntry> CSourceBoxCtx::JobList() const {
    std::vector<DirFileEntry> list;
    for (const DirFileEntry* entry : masterList_) list.push_back(*entry);
    return list;
}

void CSourceBoxCtx::Post(uint32_t message) {
    if (owner_) owner_->Post(message, 0, nullptr);
}

// The buffer is allocated once and kept for the job. Steps that read into m_pSubBlk need this to
// have succeeded.
bool CSourceBoxCtx::EnsureWorkBuffer() {
    if (!m_pSubBlk.empty()) return true;
    try {
        m_pSubBlk.resize(kWorkBufferBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CSourceBoxCtx::ReadAt(uint64_t position, void* buffer, uint32_t count) {
    return SetDevicePointer64(position) && ReadDevice(buffer, count);
}

bool CSourceBoxCtx::WriteAt(uint64_t position, const void* buffer, uint32_t count) {
    if (!SetDevicePointer64(position)) return false;
    if (WriteDevice(buffer, count)) return true;
    if (!WriteRefusal().empty()) DebugPrint("CSourceBoxCtx: write refused: %s\n", WriteRefusal().c_str());
    return false;
}

// Clusters count from 2 at the start of the data area: cluster 5 lies three clusters in. A cluster
// below 2 gives the start of the data area, where the recording table lies, so callers check
// FirstCluster before they read a recording.
uint64_t CSourceBoxCtx::RecordingStart(const DirFileEntry& entry) const {
    const uint64_t cluster = entry.FirstCluster();
    return dataAreaOffset_ + (cluster < 2 ? 0 : (cluster - 2) * kRecorderClusterSize);
}

// Only tries to open the volume for reading. An empty path is refused in the same way as one that
// cannot be opened.
bool CSourceBoxCtx::OpenVolume(CStoReader& volume) {
    if (!task_.volumePath.empty() && volume.OpenVolume(task_.volumePath, DeviceAccess::kRead)) return true;
    return Fail(JobCode::kCardUnreadable, "cannot open the card's volume " + task_.volumePath, task_.volumePath,
                volume.LastError());
}

// Opens the card and builds the list of its recordings. A read that fails is reported as a lost
// card, while contents that do not fit the recorder's format make the card unreadable; in both
// cases the device is closed again.
bool CSourceBoxCtx::CardScan() {
    if (!EnsureWorkBuffer()) return Fail(JobCode::kOutOfMemory, "cannot allocate the job's buffer");
    if (!OpenDevice(task_.diskNumber, DeviceAccess::kReadWrite))
        return Fail(JobCode::kCardUnreadable, "cannot open " + task_.cardName, task_.cardName, LastError());
    auto unreadable = [this](const std::string& why) {
        CStoReader::Close();
        return Fail(JobCode::kCardUnreadable, task_.cardName + ": " + why, task_.cardName);
    };

    // The recorder's label on the card's first volume.
    Sector sector{};
    if (!ReadAt(0, sector.data(), kSectorSize)) return CardLost("cannot read the first sector");
    // When the first sector is a boot sector with zero at byte 32, the label is looked for in the
    // second sector instead.
    if (HasBootSignature(sector) && ReadLe32(sector, 32) == 0 && !ReadAt(kSectorSize, sector.data(), kSectorSize))
        return CardLost("cannot read the second sector");
    if (!StartsWith(sector.data() + 43, "KVFS")) return unreadable("not in the recorder's format");

    // The recorder volume and its data area (cluster 2, where the table lies).
    if (!ReadAt(VBR_START_ADDR, sector.data(), kSectorSize)) return CardLost("cannot read the recorder volume");
    const BootSectorTypeCode type = BootSectorType(sector);
    const uint64_t tableOffset = type == kNoBootSector ? 0 : RecordingTableOffset(sector, type != kBootFat32);
    if (tableOffset == 0) return unreadable("no recorder volume");
    // RecordingStart depends on this, so it is set before any recording is read.
    dataAreaOffset_ = VBR_START_ADDR + tableOffset;

    std::vector<uint8_t> table(kDirectoryBytes);
    directory_.clear();
    if (!ReadAt(dataAreaOffset_, table.data(), kDirectoryBytes)) return CardLost("cannot read the recording table");
    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes))
        return CardLost("cannot read the lock map");
    // `list`, and later masterList_, point into this vector, so it must not grow or be replaced
    // while they are in use.
    directory_ = TableEntries(table);

    // Entries the card reader does not list (IsListed) cannot be chosen and
    // are passed over as well.
    std::vector<DirFileEntry*> list;
    int number = 0;
    for (DirFileEntry& entry : directory_) {
        const uint8_t status = entry.bytes[0];
        if (status == 0) break;
        if (!entry.IsListed()) continue;
        // Deleted entries take a number too, which keeps the numbers in line with the lock map: of
        // three listed entries P, D, P the last is number 2 and takes lock byte 5.
        const int entryNumber = number++;
        if (status == 'D' || status == 0xE5) continue;
        // An unknown status casts doubt on the whole table, so the card is refused rather than the
        // entry passed over.
        if (status != 'P') return unreadable("the recording table is damaged");
        if (entry.FirstCluster() < 2) continue;
        // One bad recording does not spoil the list; it is left out and the scan goes on.
        if (!ReadAt(RecordingStart(entry), sector.data(), kSectorSize) || !StartsWith(sector.data(), "RIFF")) continue;
        FillEntryFromHeader(entry, sector, entryNumber, lockMap);
        list.push_back(&entry);
    }
    if (list.empty()) return unreadable("no recording on the card");

    // Orders by start time (bytes 14-19); recordings with the same start keep their order in the
    // table.
    std::stable_sort(list.begin(), list.end(), [](const DirFileEntry* a, const DirFileEntry* b) {
        return std::lexicographical_compare(a->bytes.begin() + 14, a->bytes.begin() + 20, b->bytes.begin() + 14,
                                            b->bytes.begin() + 20);
    });
    masterList_ = std::move(list);
    return true;
}

// A single record without recordings refuses the whole job.
bool CSourceBoxCtx::EveryRecordNamesRecordings() {
    for (const JobRecord& record : task_.records)
        if (record.recordings.empty()) return Fail(JobCode::kNothingChosen, "The job names no recording; nothing was written.");
    return true;
}

// Reads the table and the lock map from the card again instead of using directory_, as the card
// may differ from what was listed. On success, chosen[r] holds the entries of task_.records[r] in
// the same order. One mismatch refuses the job.
bool CSourceBoxCtx::FindChosenOnCard(ChosenEntries& chosen) {
    std::vector<uint8_t> table(kDirectoryBytes);
    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!IsOpen() || !ReadAt(dataAreaOffset_, table.data(), kDirectoryBytes) ||
        !ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes))
        return CardLost("cannot read the recording table");
    std::vector<DirFileEntry> listed;
    for (const DirFileEntry& entry : TableEntries(table))
        if (entry.IsListed()) listed.push_back(entry);

    if (!EveryRecordNamesRecordings()) return false;
    chosen.assign(task_.records.size(), {});
    for (size_t r = 0; r < task_.records.size(); ++r) {
        for (const JobRecording& recording : task_.records[r].recordings) {
            // A slot counts listed entries only, so it indexes `listed` and not the raw table.
            const bool inTable = recording.slot >= 0 && static_cast<size_t>(recording.slot) < listed.size();
            DirFileEntry entry = inTable ? listed[static_cast<size_t>(recording.slot)] : DirFileEntry{};
            Sector header{};
            // The range test comes first and guards the rest. The header is read only for an entry
            // that still matches by status, name and cluster.
            bool same = inTable && entry.bytes[0] == 'P' && entry.Name() == recording.path && entry.FirstCluster() >= 2;
            if (same && !ReadAt(RecordingStart(entry), header.data(), kSectorSize))
                return CardLost("cannot read " + recording.path);
            std::array<uint8_t, RecordTime::kSize> start{};
            recording.start.Encode(start);
            // A new recording can have taken over the same name and slot; the start time in the
            // header tells the two apart.
            same = same && StartsWith(header.data(), "RIFF") &&
                   std::equal(start.begin(), start.end(), header.begin() + kStartTimeAt);
            if (!same) return Fail(JobCode::kSourceChanged, ChangedSourceText(true, recording), recording.path);
            FillEntryFromHeader(entry, header, recording.slot, lockMap);
            chosen[r].push_back(entry);
        }
    }
    return true;
}

std::unique_ptr<SourceRecording> CSourceBoxCtx::OpenInSource(const std::string& path) const {
    return source_.Open(source_.Find(path));
}

// The counterpart of FindChosenOnCard that works through source_ rather than the device. A
// recording that cannot be opened, has no valid vendor header or starts at another time counts as
// changed.
bool CSourceBoxCtx::CheckChosenInSource() {
    if (!EveryRecordNamesRecordings()) return false;
    for (const JobRecord& record : task_.records) {
        for (const JobRecording& recording : record.recordings) {
            const std::unique_ptr<SourceRecording> opened = OpenInSource(recording.path);
            const std::optional<VendorHeader> header =
                opened ? VendorHeader::Decode(opened->Vendor().GetHeader()) : std::nullopt;
            if (!header || header->startTime != recording.start)
                return Fail(JobCode::kSourceChanged, ChangedSourceText(source_.IsCard(), recording), recording.path);
        }
    }
    return true;
}
