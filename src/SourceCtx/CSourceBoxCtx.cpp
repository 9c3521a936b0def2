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
    return 0;
}

constexpr size_t kStartTimeAt = 310;

// Fills a table entry from the first sector of its recording; byte 12 takes
// the entry number, byte 22 its lock byte.
void FillEntryFromHeader(DirFileEntry& entry, const Sector& header, int number,
                         std::span<const uint8_t, kLockMapBytes> lockMap) {
    std::fill(entry.bytes.begin() + 1, entry.bytes.begin() + 11, 0);
    entry.bytes[11] = ResolutionCode(ReadLe32(header, 64), ReadLe32(header, 68));
    entry.bytes[12] = static_cast<uint8_t>(number);
    entry.bytes[13] = header[132];
    std::copy_n(header.begin() + kStartTimeAt, 6, entry.bytes.begin() + 14);
    entry.bytes[22] = lockMap[2 * static_cast<size_t>(number) + 1];
    entry.bytes[24] = header[321];
    const uint32_t frames = ReadLe32(header, 48);
    std::copy_n(header.begin() + 48, 4, entry.bytes.begin() + 28);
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

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

JobUserMessage OutputFailure(const std::string& what, int error) {
    const StringId id = IsDiskFull(error) ? kTextDiskCapacity : kTextSaveFileError;
    return JobUserMessage{id, LoadLangString(id), error != 0 ? what + ": " + std::strerror(error) : what};
}

CSourceBoxCtx::CSourceBoxCtx(MessageTarget* owner, const DeviceCatalogue& catalogue, QDiskSystem& cardReader)
    : CStoReader(catalogue), owner_(owner), catalogue_(catalogue), cardReader_(cardReader) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    Stop(kStopWaitMilliseconds);
    EndThread();
}

bool CSourceBoxCtx::SetGroupJob(const JobRecord* records, int count, int kind) {
    if (!ThreadExists()) {
        records_ = records;
        recordCount_ = records ? std::max(count, 0) : 0;
        kind_.store(kind);
    }
    return true;
}

void CSourceBoxCtx::SetVolumePath(const std::string& driveKey) {
    if (!ThreadExists()) volumePath_ = driveKey;
}

void CSourceBoxCtx::SetPhysicalDisk(int diskNumber) {
    if (!ThreadExists()) diskNumber_ = diskNumber;
}

void CSourceBoxCtx::SetPlayer(JobPlayer* player) {
    if (!ThreadExists()) player_ = player;
}

void CSourceBoxCtx::SetChannel(int channelMask) { channel_.store(channelMask); }

void CSourceBoxCtx::SetGpsLogList(std::vector<GPSLOG_LIST> list) {
    if (!ThreadExists()) gpsLogList_ = std::move(list);
}

void CSourceBoxCtx::SetKmlIconUrl(std::string url) {
    if (!ThreadExists()) kmlIconUrl_ = std::move(url);
}

void CSourceBoxCtx::SetOutputFileFactory(OutputFileFactory factory) {
    if (!ThreadExists()) outputFactory_ = std::move(factory);
}

bool CSourceBoxCtx::Start() {
    if (BodyActive()) return false;
    if (kind_.load() != AVI_EVENT_KML_BY_GROUP && player_ && player_->SourceKind() == JobPlayer::kSourceCard &&
        !IsOpen()) {
        const int scan = CardScan();
        if (scan != 0) {
            DebugPrint("CSourceBoxCtx::Start - card scan failed (%d)\n", scan);
            return false;
        }
    }
    if (!masterList_.empty()) m_fettoplay_vector = masterList_;
    m_running.store(true);
    return CreateThread();
}

bool CSourceBoxCtx::Stop(int milliseconds) {
    const bool ended = CMyThread::Stop(milliseconds);
    if (!BodyActive()) {
        kind_.store(AVI_EVENT_NONE);
        masterList_.clear();
        m_fettoplay_vector.clear();
    }
    return ended;
}

void CSourceBoxCtx::Close() {
    Stop(kStopWaitMilliseconds);
    if (!BodyActive()) CStoReader::Close();
}

int CSourceBoxCtx::Run() {
    const int kind = kind_.load();
    DebugPrint("CSourceBoxCtx: thread start...%s\n", JobKindName(kind));
    refusal_.reset();
    bool succeeded = true;
    switch (kind) {
    case AVI_EVENT_RECORD_BY_GROUP:
        succeeded = FATSaveByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_REPAIR:
        RepairByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_REPAIR_BY_GROUP:
        succeeded = RepairByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_DELETE_BY_GROUP:
        succeeded = DeleteByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_UNLOCK_BY_GROUP:
        succeeded = UnlockByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_KML_BY_GROUP:
        succeeded = KMLByGroup(records_, recordCount_);
        break;
    case AVI_EVENT_KML_BY_GPSLOG:
        succeeded = records_ != nullptr && KMLByGpsLog(*records_);
        break;
    default:
        break;
    }
    if (!succeeded) Post(UM_JOB_ERROR, -9, refusal_ ? PayloadOf<JobUserMessage>::Make(std::move(*refusal_)) : nullptr);
    DebugPrint("CSourceBoxCtx: thread quit!\n");
    return 0;
}

std::vector<DirFileEntry> CSourceBoxCtx::JobList() const {
    std::vector<DirFileEntry> list;
    for (const DirFileEntry* entry : m_fettoplay_vector) list.push_back(*entry);
    return list;
}

void CSourceBoxCtx::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    if (owner_) owner_->Post(message, value, std::move(payload));
}

void CSourceBoxCtx::ResetJobState() {
    m_running.store(true);
    records_ = nullptr;
    recordCount_ = 0;
    kind_.store(AVI_EVENT_NONE);
}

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

uint64_t CSourceBoxCtx::RecordingStart(const DirFileEntry& entry) const {
    const uint64_t cluster = entry.FirstCluster();
    return dataAreaOffset_ + (cluster < 2 ? 0 : (cluster - 2) * kRecorderClusterSize);
}

bool CSourceBoxCtx::OpenVolume(CStoReader& volume) const {
    return !volumePath_.empty() && volume.OpenVolume(volumePath_, DeviceAccess::kRead);
}

int CSourceBoxCtx::CardScan() {
    if (IsOpen()) return 0;
    m_fettoplay_vector = masterList_;
    if (!EnsureWorkBuffer()) return -6;
    if (diskNumber_ < 0 || !OpenDevice(diskNumber_, DeviceAccess::kReadWrite)) return -1;
    auto fail = [this](int code) {
        CStoReader::Close();
        return code;
    };

    // The recorder's label on the card's first volume.
    Sector sector{};
    if (!ReadAt(0, sector.data(), kSectorSize)) return fail(-1);
    if (HasBootSignature(sector) && ReadLe32(sector, 32) == 0 && !ReadAt(kSectorSize, sector.data(), kSectorSize))
        return fail(-1);
    if (!StartsWith(sector.data() + 43, "KVFS")) return fail(-7);

    // The recorder volume and its data area (cluster 2, where the table lies).
    if (!ReadAt(VBR_START_ADDR, sector.data(), kSectorSize)) return fail(-1);
    const BootSectorTypeCode type = BootSectorType(sector);
    const uint64_t tableOffset = type == kNoBootSector ? 0 : RecordingTableOffset(sector, type != kBootFat32);
    if (tableOffset == 0) return fail(-1);
    dataAreaOffset_ = VBR_START_ADDR + tableOffset;

    std::vector<uint8_t> table;
    try {
        table.resize(kDirectoryBytes);
        directory_.clear();
    } catch (const std::bad_alloc&) {
        return fail(-6);
    }
    if (!ReadAt(dataAreaOffset_, table.data(), kDirectoryBytes)) return fail(-1);
    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) return fail(-1);
    directory_ = TableEntries(table);

    // Entries the card reader does not list (IsListed) cannot be chosen and
    // are passed over as well.
    std::vector<DirFileEntry*> list;
    int number = 0;
    for (DirFileEntry& entry : directory_) {
        const uint8_t status = entry.bytes[0];
        if (status == 0) break;
        if (!entry.IsListed()) continue;
        const int entryNumber = number++;
        if (status == 'D' || status == 0xE5) continue;
        if (status != 'P') return fail(-1);
        if (entry.FirstCluster() < 2) continue;
        if (!ReadAt(RecordingStart(entry), sector.data(), kSectorSize) || !StartsWith(sector.data(), "RIFF")) continue;
        FillEntryFromHeader(entry, sector, entryNumber, lockMap);
        list.push_back(&entry);
    }
    if (list.empty()) return fail(-1);

    std::stable_sort(list.begin(), list.end(), [](const DirFileEntry* a, const DirFileEntry* b) {
        return std::lexicographical_compare(a->bytes.begin() + 14, a->bytes.begin() + 20, b->bytes.begin() + 14,
                                            b->bytes.begin() + 20);
    });
    masterList_ = std::move(list);
    return 0;
}

void CSourceBoxCtx::Refuse(std::string text) {
    DebugPrint("CSourceBoxCtx: %s\n", text.c_str());
    refusal_ = JobUserMessage{0, std::move(text), {}};
}

void CSourceBoxCtx::FailOutput(const std::string& what, int error) {
    refusal_ = OutputFailure(what, error);
    DebugPrint("CSourceBoxCtx: %s\n", refusal_->cause.c_str());
}

bool CSourceBoxCtx::EveryRecordNamesRecordings(const JobRecord* records, int count) {
    for (int r = 0; records && r < count; ++r) {
        if (records[r].recordings.empty()) {
            Refuse("The job names no recording; nothing was written.");
            return false;
        }
    }
    return true;
}

bool CSourceBoxCtx::FindChosenOnCard(const JobRecord* records, int count, ChosenEntries& chosen) {
    std::vector<uint8_t> table(kDirectoryBytes);
    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!IsOpen() || !ReadAt(dataAreaOffset_, table.data(), kDirectoryBytes) ||
        !ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) {
        DebugPrint("CSourceBoxCtx: the recording table cannot be read\n");
        CStoReader::Close();
        return false;
    }
    std::vector<DirFileEntry> listed;
    for (const DirFileEntry& entry : TableEntries(table))
        if (entry.IsListed()) listed.push_back(entry);

    if (!EveryRecordNamesRecordings(records, count)) return false;
    chosen.assign(static_cast<size_t>(std::max(count, 0)), {});
    for (int r = 0; records && r < count; ++r) {
        for (const JobRecording& recording : records[r].recordings) {
            const bool inTable = recording.slot >= 0 && static_cast<size_t>(recording.slot) < listed.size();
            DirFileEntry entry = inTable ? listed[static_cast<size_t>(recording.slot)] : DirFileEntry{};
            Sector header{};
            bool same = inTable && entry.bytes[0] == 'P' && entry.Name() == recording.path && entry.FirstCluster() >= 2;
            if (same && !ReadAt(RecordingStart(entry), header.data(), kSectorSize)) {
                CStoReader::Close();
                return false;
            }
            std::array<uint8_t, RecordTime::kSize> start{};
            recording.start.Encode(start);
            same = same && StartsWith(header.data(), "RIFF") &&
                   std::equal(start.begin(), start.end(), header.begin() + kStartTimeAt);
            if (!same) {
                Refuse(ChangedSourceText(true, recording));
                return false;
            }
            FillEntryFromHeader(entry, header, recording.slot, lockMap);
            chosen[static_cast<size_t>(r)].push_back(entry);
        }
    }
    return true;
}

bool CSourceBoxCtx::CheckChosenInPlayer(const JobRecord* records, int count) {
    if (!EveryRecordNamesRecordings(records, count)) return false;
    const bool card = player_->SourceKind() == JobPlayer::kSourceCard;
    for (int r = 0; records && r < count; ++r) {
        for (const JobRecording& recording : records[r].recordings) {
            KVCodecInstance* codec = player_->OpenRecording(recording.path);
            const std::optional<VendorHeader> header = codec ? VendorHeader::Decode(codec->GetHeader()) : std::nullopt;
            if (!header || header->startTime != recording.start) {
                player_->CloseInfoCodec();
                Refuse(ChangedSourceText(card, recording));
                return false;
            }
        }
    }
    player_->CloseInfoCodec();
    return true;
}
