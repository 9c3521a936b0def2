#include "SourceCtx/CSourceBoxCtx.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <cstring>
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

// Fills a table entry from the first sector of its recording.
void FillEntryFromHeader(DirFileEntry& entry, const Sector& header, int tablePosition) {
    std::fill(entry.bytes.begin() + 1, entry.bytes.begin() + 11, 0);
    entry.bytes[11] = ResolutionCode(ReadLe32(header, 64), ReadLe32(header, 68));
    entry.bytes[12] = static_cast<uint8_t>(tablePosition);
    entry.bytes[13] = header[132];
    std::copy_n(header.begin() + 310, 6, entry.bytes.begin() + 14);
    entry.bytes[24] = header[321];
    const uint32_t frames = ReadLe32(header, 48);
    std::copy_n(header.begin() + 48, 4, entry.bytes.begin() + 28);
    entry.bytes[23] = frames == 0 ? 1 : 0;
}

}  // namespace

CSourceBoxCtx::CSourceBoxCtx(MessageTarget* owner, const DeviceCatalogue& catalogue, QDiskSystem& cardReader)
    : CStoReader(catalogue), owner_(owner), catalogue_(catalogue), cardReader_(cardReader) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    Stop(kStopWaitMilliseconds);
    EndThread();
}

bool CSourceBoxCtx::SetGroupJob(JobRecord* records, int count, int kind) {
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
    if (!succeeded) Post(UM_JOB_ERROR, -9);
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
        directory_.assign(kRecordingTableSlots, DirFileEntry{});
    } catch (const std::bad_alloc&) {
        return fail(-6);
    }
    if (!ReadAt(dataAreaOffset_, table.data(), kDirectoryBytes)) return fail(-1);

    std::vector<DirFileEntry*> list;
    for (int position = 0; position < kRecordingTableSlots; ++position) {
        DirFileEntry& entry = directory_[position];
        entry = DirFileEntry::FromBytes(
            std::span<const uint8_t, kDirEntrySize>(table.data() + position * kDirEntrySize, kDirEntrySize));
        const uint8_t status = entry.bytes[0];
        if (status == 'D' || status == 0xE5) continue;
        if (status == 0) break;
        if (status != 'P') return fail(-1);
        if (entry.FirstCluster() < 2) continue;
        if (!ReadAt(RecordingStart(entry), sector.data(), kSectorSize) || !StartsWith(sector.data(), "RIFF")) continue;
        FillEntryFromHeader(entry, sector, position);
        list.push_back(&entry);
    }
    if (list.empty()) return fail(-1);

    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) return fail(-1);
    for (size_t k = 0; k < list.size(); ++k) list[k]->bytes[22] = lockMap[2 * k + 1];

    std::stable_sort(list.begin(), list.end(), [](const DirFileEntry* a, const DirFileEntry* b) {
        return std::lexicographical_compare(a->bytes.begin() + 14, a->bytes.begin() + 20, b->bytes.begin() + 14,
                                            b->bytes.begin() + 20);
    });
    masterList_ = std::move(list);
    return 0;
}
