// RepairByGroup, DeleteByGroup and UnlockByGroup: the jobs that change the card.
#include "SourceCtx/CSourceBoxCtx.h"
#include "SourceCtx/IndexRebuild.h"
#include "app/DebugPrint.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The job's own device as sector access for the repair.
class JobSectors : public SectorAccess {
public:
    explicit JobSectors(CStoReader& device) : device_(device) {}
    bool Read(uint64_t position, std::span<uint8_t> buffer) override {
        return device_.SetDevicePointer64(position) &&
               device_.ReadDevice(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    bool Write(uint64_t position, std::span<const uint8_t> buffer) override {
        if (device_.SetDevicePointer64(position) &&
            device_.WriteDevice(buffer.data(), static_cast<uint32_t>(buffer.size())))
            return true;
        if (!device_.WriteRefusal().empty())
            DebugPrint("CSourceBoxCtx: write refused: %s\n", device_.WriteRefusal().c_str());
        return false;
    }

private:
    CStoReader& device_;
};

// The entry's bytes as text (up to the first zero byte).
std::string EntryText(const DirFileEntry& entry) {
    std::string text;
    for (uint8_t byte : entry.bytes) {
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

}  // namespace

void CSourceBoxCtx::ClearLocks(std::vector<uint8_t>& lockMap, const JobRecord* records, int count) const {
    for (int r = 0; records && r < count; ++r) {
        const JobRecord& record = records[r];
        if (record.firstSlot < 0 || record.firstSlot >= kRecordingTableSlots) {
            DebugPrint("CSourceBoxCtx: no table position %d\n", record.firstSlot);
            continue;
        }
        if ((lockMap[2 * record.firstSlot + 1] & kLockedMask) == 0) continue;
        for (int k = record.firstSlot; k < record.firstSlot + record.count && k < kRecordingTableSlots; ++k) {
            lockMap[2 * k + 1] = 0;
        }
    }
}

bool CSourceBoxCtx::RepairByGroup(JobRecord* records, int count) {
    Post(UM_JOB_STEP);
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    bool stopped = false;
    for (size_t position = 0; position < m_fettoplay_vector.size() && !stopped; ++position) {
        DirFileEntry& entry = *m_fettoplay_vector[position];
        DebugPrint("CSourceBoxCtx:%s\n", EntryText(entry).c_str());
        for (int r = 0; records && r < count; ++r) {
            if (records[r].firstSlot != entry.bytes[12]) continue;
            // A stop is taken between recordings only: a recording's index
            // rewrite always runs to its end.
            if (!m_running.load()) {
                DebugPrint("CSourceBoxCtx::RepairByGroup - !m_running\n");
                stopped = true;
                break;
            }
            JobSectors sectors(*this);
            const RepairResult result = RebuildIndex(sectors, RecordingStart(entry), entry.bytes[13]);
            if (result.outcome == RepairOutcome::kDeviceError) return false;
            if (result.outcome == RepairOutcome::kBadHeader) continue;
            for (size_t k = 0; k < 4; ++k) entry.bytes[28 + k] = static_cast<uint8_t>(result.frames >> (8 * k));
            Post(UM_JOB_STEP);
        }
    }
    volume.Close();
    ResetJobState();
    if (!stopped) Post(UM_REPAIR_DONE);
    Post(UM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::DeleteByGroup(JobRecord* records, int count) {
    WaitForThreadRecorded();
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    std::vector<uint8_t> lockMap(kLockMapBytes);
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) return false;
    ClearLocks(lockMap, records, count);
    if (!WriteAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) {
        volume.Close();
        Post(UM_JOB_DONE);
        return false;
    }

    const Sector zeros{};
    for (int r = 0; records && r < count; ++r) {
        if (m_fettoplay_vector.empty()) return false;
        bool writeFailed = false;
        WalkRecord(records[r], [&](DirFileEntry& entry) {
            if (!m_running.load()) return false;
            if (!WriteAt(RecordingStart(entry), zeros.data(), kSectorSize)) {
                writeFailed = true;
                return false;
            }
            Post(UM_JOB_STEP);
            return true;
        });
        if (writeFailed) return false;
        if (!m_running.load()) break;
    }
    volume.Close();
    ResetJobState();
    Post(UM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::UnlockByGroup(JobRecord* records, int count) {
    WaitForThreadRecorded();
    if (player_ && (player_->SourceKind() & 0x05) != 0) {
        const std::vector<std::string> files = player_->GetFileList();
        if (files.empty() || !records || count < 1) return false;
        const JobRecord& record = records[0];
        for (int i = 0; i < record.count; ++i) {
            if (!m_running.load()) {
                DebugPrint("CSourceBoxCtx::UnlockByGroup - !m_running\n");
                break;
            }
            const int64_t index = int64_t{record.skip} + i;
            if (index < 0 || index >= static_cast<int64_t>(files.size())) continue;
            const std::string& path = files[static_cast<size_t>(index)];
            struct stat status {};
            if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IWUSR) != 0) continue;
            if (chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0)
                DebugPrint("CSourceBoxCtx::UnlockByGroup - %s stays read-only: %s\n", path.c_str(),
                           std::strerror(errno));
        }
        Post(UM_JOB_DONE);
        return true;
    }

    std::vector<uint8_t> lockMap(kLockMapBytes);
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) return false;
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    ClearLocks(lockMap, records, count);
    if (!WriteAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) {
        volume.Close();
        Post(UM_JOB_DONE);
        return false;
    }
    volume.Close();
    ResetJobState();
    Post(UM_JOB_DONE);
    return true;
}
