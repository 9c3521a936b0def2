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
        // Positioning comes first and short-circuits, so after a failed seek no bytes land at an
        // earlier position.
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

// The first recording of a record decides for all of it: when that one is unlocked the record is
// skipped, even if later ones are locked. A recording named twice counts once, as its byte is
// already zero the second time. Entry number 5 means map byte 11 and 255 means byte 511, so the
// map needs 512 bytes.
int CSourceBoxCtx::ClearLocks(std::vector<uint8_t>& lockMap, const ChosenEntries& chosen) {
    auto lockByte = [&](const DirFileEntry& entry) -> uint8_t& { return lockMap[2 * size_t{entry.bytes[12]} + 1]; };
    int unlocked = 0;
    for (const std::vector<DirFileEntry>& entries : chosen) {
        if (entries.empty() || (lockByte(entries.front()) & kLockedMask) == 0) continue;
        for (const DirFileEntry& entry : entries) {
            if ((lockByte(entry) & kLockedMask) != 0) ++unlocked;
            lockByte(entry) = 0;
        }
    }
    return unlocked;
}

// All chosen recordings are found before the first is rewritten, so a refusal there leaves the
// card untouched. A device error or a stop ends the job, and recordings already repaired stay
// repaired and counted.
bool CSourceBoxCtx::RepairByGroup() {
    Post(UM_JOB_STEP);
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    ChosenEntries chosen;
    if (!FindChosenOnCard(chosen)) return false;
    for (const std::vector<DirFileEntry>& entries : chosen) {
        for (const DirFileEntry& entry : entries) {
            DebugPrint("CSourceBoxCtx:%s\n", EntryText(entry).c_str());
            // A stop is taken between recordings only: a recording's index
            // rewrite always runs to its end.
            if (!Running()) {
                NoteStop();
                return false;
            }
            JobSectors sectors(*this);
            const RepairResult result = RebuildIndex(sectors, RecordingStart(entry), entry.bytes[13]);
            if (result.outcome == RepairOutcome::kDeviceError) return CardLost("cannot repair " + entry.Name());
            // A recording with a bad header is passed over: no count, no step message, and the job
            // can still succeed.
            if (result.outcome == RepairOutcome::kBadHeader) continue;
            // `entry` is a copy, so the new frame count goes into the listed entry of the same
            // number. The low byte comes first: 300 frames (0x12C) become 2C 01 00 00 in bytes 28
            // to 31.
            for (DirFileEntry* listed : masterList_) {
                if (listed->bytes[12] != entry.bytes[12]) continue;
                for (size_t k = 0; k < 4; ++k) listed->bytes[28 + k] = static_cast<uint8_t>(result.frames >> (8 * k));
            }
            ++outcome_.changed;
            Post(UM_JOB_STEP);
        }
    }
    return true;
}

// Writes the lock map back; a refused or failed write ends the job before
// any recording is touched.
bool CSourceBoxCtx::WriteLockMap(const std::vector<uint8_t>& lockMap) {
    if (WriteAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes)) return true;
    // A refusal brings its own text and is reported with error 0; LastError is asked only when the
    // write itself failed.
    const std::string refusal = WriteRefusal();
    return Fail(JobCode::kCardWriteFailed,
                refusal.empty() ? "cannot write the lock map of " + task_.cardName : refusal, task_.cardName,
                refusal.empty() ? LastError() : 0);
}

// The cleared locks are written back before the first recording is erased, so a failed map write
// ends the job with every recording still there. A later stop or failure does not restore the
// locks.
bool CSourceBoxCtx::DeleteByGroup() {
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    ChosenEntries chosen;
    if (!FindChosenOnCard(chosen)) return false;
    std::vector<uint8_t> lockMap(kLockMapBytes);
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes))
        return CardLost("cannot read the lock map");
    ClearLocks(lockMap, chosen);
    if (!WriteLockMap(lockMap)) return false;

    const Sector zeros{};
    for (const std::vector<DirFileEntry>& entries : chosen) {
        for (const DirFileEntry& entry : entries) {
            if (!Running()) {
                NoteStop();
                return false;
            }
            // Only one sector at the start of the recording is zeroed; the data behind it stays on
            // the card. `changed` grows after each success, so a later failure still tells how
            // many were deleted.
            if (!WriteAt(RecordingStart(entry), zeros.data(), kSectorSize))
                return Fail(JobCode::kCardWriteFailed, "cannot delete " + entry.Name() + " on " + task_.cardName,
                            task_.cardName, LastError());
            ++outcome_.changed;
            Post(UM_JOB_STEP);
        }
    }
    return true;
}

bool CSourceBoxCtx::UnlockFiles() {
    if (!CheckChosenInSource()) return false;
    for (const JobRecord& record : task_.records) {
        for (const JobRecording& recording : record.recordings) {
            if (!Running()) {
                NoteStop();
                return false;
            }
            const std::string& path = recording.path;
            struct stat status {};
            // A file that stat fails on, or that its owner may already write, is passed over
            // uncounted.
            if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IWUSR) != 0) continue;
            // The mask keeps the permission bits and drops the file type, so 0444 becomes 0644. A
            // failed chmod is only logged, and the remaining files still get their turn.
            if (chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0)
                ++outcome_.changed;
            else
                DebugPrint("CSourceBoxCtx::UnlockByGroup - %s stays read-only: %s\n", path.c_str(),
                           std::strerror(errno));
        }
    }
    return true;
}

bool CSourceBoxCtx::UnlockByGroup() {
    if (!task_.OnCard()) return UnlockFiles();
    CStoReader volume(catalogue_);
    if (!OpenVolume(volume)) return false;
    ChosenEntries chosen;
    if (!FindChosenOnCard(chosen)) return false;
    std::vector<uint8_t> lockMap(kLockMapBytes);
    if (!ReadAt(dataAreaOffset_ + kLockMapOffset, lockMap.data(), kLockMapBytes))
        return CardLost("cannot read the lock map");
    const int unlocked = ClearLocks(lockMap, chosen);
    if (!WriteLockMap(lockMap)) return false;
    // One write of the map unlocks all the recordings together, so the count is set only once that
    // write has succeeded.
    outcome_.changed = unlocked;
    return true;
}
