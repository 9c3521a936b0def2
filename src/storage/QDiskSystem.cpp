/*
 * Brings up a card in fixed steps, each using what the one before left: the resolved drive gives
 * the device, its boot sectors give the volume types, and these locate the recording table.
 * Recordings are then opened from the table copy in memory, each on a handle of its own. One
 * recursive mutex guards this state, so the steps can lock it again inside Init. The watcher works
 * beside it with the atomic disk number and a private handle, and does not take that mutex itself.
 */
#include "storage/QDiskSystem.h"

#include "app/DebugPrint.h"
#include "storage/QDiskFileIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

constexpr auto kWatcherNap = std::chrono::milliseconds(100);
constexpr int kNapsPerProbe = 16;  // one probe every 1.6 s

// Compares at most the first 8 characters, ending at the first zero
// character of either text (so "PICT0007" matches "PICT0007AVI...").
bool SameFirstEight(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < 8; ++i) {
        const char ca = i < a.size() ? a[i] : '\0';
        const char cb = i < b.size() ? b[i] : '\0';
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
    return true;
}

}  // namespace

QDiskSystem::QDiskSystem(const DeviceCatalogue& catalogue)
    : catalogue_(catalogue), device_(RawTraceStyle::kQDiskFileIO, catalogue) {}

QDiskSystem::~QDiskSystem() {
    // Ended before the mutex is taken, because the lost callback may call the card reader and need
    // that lock.
    watcher_.EndOnDestruction();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Files still listed lose their handle and their listed mark, so their own later Close does
    // not call into this destroyed object.
    for (IO_LIST& item : openFiles_) item.file->CloseForCard();
    openFiles_.clear();
    device_.Close();
}

QDiskSystem& QDiskSystem::Process() {
    static QDiskSystem card(DeviceCatalogue::Process());
    return card;
}

// The disk number -1 is what marks "no card" for Reset, CheckKVDisk and the watcher.
int QDiskSystem::FailInit(int code) {
    device_.Close();
    diskNumber_.store(-1);
    return code;
}

int QDiskSystem::Init(const std::string& driveKey) {
    // Runs before the lock is taken. The mutex is recursive, so a lock held here would stay held
    // while Reset stops the watcher, whose callback may be waiting for it.
    if (diskNumber_.load() != -1) Reset();
    std::lock_guard<std::recursive_mutex> lock(mutex_);

    std::optional<DriveResolution> drive = catalogue_.ResolveDrive(driveKey);
    if (!drive) {
        DebugTrace("QDiskSystem::Init() - Open drive %s failed \n", driveKey.c_str());
        return -1;
    }
    // Stored before the checks because CheckKVDisk fails while the number is -1; FailInit puts -1
    // back.
    diskNumber_.store(drive->diskNumber);
    partitionNumber_ = drive->partitionNumber;
    diskSectors_ = drive->sectors;
    driveKey_ = driveKey;
    DebugTrace("QDiskSystem::Init() - Open drive %s , Physical ID %d , Partition ID %d \n", driveKey.c_str(),
               drive->diskNumber, drive->partitionNumber);

    device_.Close();
    if (!device_.OpenDevice(drive->diskNumber, DeviceAccess::kReadWrite)) {
        DebugTrace("QDiskSystem::Init() - Open Physical ID %d failed \n", drive->diskNumber);
        // AccessDenied is evaluated before FailInit closes the device.
        return FailInit(device_.AccessDenied() ? -8 : -2);
    }
    if (!LoadMBR()) {
        DebugTrace("QDiskSystem::Init() - Load MBR failed \n");
        return FailInit(-3);
    }
    if (!LoadVBR()) {
        DebugTrace("QDiskSystem::Init() - Load VBR failed \n");
        return FailInit(-4);
    }
    if (!CheckKVDisk()) {
        DebugTrace("QDiskSystem::Init() - Not KV Disk Format \n");
        return FailInit(-5);
    }
    if (!LoadFileEntry()) {
        DebugTrace("QDiskSystem::Init() - Load file entry failed \n");
        return FailInit(-6);
    }
    // A watcher that does not start is only traced: the card stays usable, but its loss is not
    // reported.
    if (!watcher_.Start()) DebugTrace("QDiskSystem::Init() - the card watcher cannot be started \n");
    return 0;
}

bool QDiskSystem::ReadSector(uint64_t offset, Sector& sector) {
    return device_.SetDevicePointer64(offset) && device_.ReadDevice(sector.data(), kSectorSize);
}

bool QDiskSystem::LoadMBR() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Cleared first, so that after a failed load LoadVBR refuses to go on.
    mbrLoaded_ = false;
    if (!device_.IsOpen()) return false;
    if (!ReadSector(0, mbr_)) {
        DebugTrace("QDiskSystem::LoadMBR() - Read MBR data failed \n");
        device_.Close();
        return false;
    }
    if (!HasBootSignature(mbr_)) {
        DebugTrace("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
        return false;
    }
    mbrLoaded_ = true;
    return true;
}

bool QDiskSystem::LoadVBR() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!device_.IsOpen() || !mbrLoaded_) return false;

    if (!ReadSector(0, firstBoot_)) {
        DebugTrace("QDiskSystem::LoadVBR() - Read first partition failed 1\n");
        device_.Close();
        return false;
    }
    if (!HasBootSignature(firstBoot_)) {
        DebugTrace("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        return false;
    }
    // Sector 0 is first tried as a boot sector itself. A zero at offset 32, where a FAT boot
    // sector keeps its 32-bit sector count, makes the next sector replace it in firstBoot_. The
    // signature of that second sector is checked in recognise.
    if (ReadLe32(firstBoot_, 32) == 0 && !ReadSector(kSectorSize, firstBoot_)) {
        DebugTrace("QDiskSystem::LoadVBR() - Read First Partition Failed 2\n");
        device_.Close();
        return false;
    }

    // Type of each volume, then its signature; the trace names the volume
    // (1 first, 2 recorder) and the type (1 FAT12, 2 FAT16, 3 FAT32 family).
    struct Volume {
        const Sector& sector;
        bool recorderTexts;
        char& type;
        int number;
    };
    auto recognise = [](const Volume& volume) {
        const BootSectorTypeCode code = BootSectorTypeText(volume.sector, volume.recorderTexts);
        if (code == kNoBootSector) {
            volume.type = '0';
            DebugTrace("QDiskSystem::LoadVBR() - Unknown File System Type %d\n", volume.number);
            return false;
        }
        // FAT12 and FAT16 share '1', since the later steps only need to tell them from FAT32. The
        // type is set before the signature test and so remains set when that test fails.
        volume.type = code == kBootFat32 ? '3' : '1';
        if (!HasBootSignature(volume.sector)) {
            DebugTrace("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 %d-%d\n", volume.number,
                       static_cast<int>(code));
            return false;
        }
        return true;
    };

    if (!recognise({firstBoot_, false, firstType_, 1})) return false;
    if (!ReadSector(VBR_START_ADDR, recorderBoot_)) {
        DebugTrace("QDiskSystem::LoadVBR() - Read Second Partition Failed \n");
        device_.Close();
        return false;
    }
    return recognise({recorderBoot_, true, recorderType_, 2});
}

bool QDiskSystem::CheckKVDisk() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (diskNumber_.load() == -1) return false;
    // The volume label lies at offset 71 in a FAT32 boot sector and at 43 in a FAT12 or FAT16 one.
    const size_t label = firstType_ == '3' ? 71 : 43;
    return std::memcmp(firstBoot_.data() + label, "KVFS", 4) == 0;
}

// Needs the boot sector copy and the type that LoadVBR leaves behind.
uint64_t QDiskSystem::GetTableOffset() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return RecordingTableOffset(recorderBoot_, recorderType_ == '1');
}

bool QDiskSystem::LoadFileEntry() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Emptied before anything can fail, so a failed reload leaves no entries from the earlier
    // table.
    table_.clear();
    const uint64_t offset = GetTableOffset();
    if (offset == 0) {
        DebugTrace("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
        return false;
    }
    tableAddress_ = VBR_START_ADDR + offset;

    std::vector<uint8_t> raw;
    try {
        raw.resize(kRecordingTableBytes);
    } catch (const std::bad_alloc&) {
        device_.Close();
        return false;
    }
    if (!device_.SetDevicePointer64(tableAddress_) || !device_.ReadDevice(raw.data(), kRecordingTableBytes)) {
        DebugTrace("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n");
        device_.Close();
        return false;
    }
    for (int slot = 0; slot < kRecordingTableSlots; ++slot) {
        const DirFileEntry entry = DirFileEntry::FromBytes(
            std::span<const uint8_t, kDirEntrySize>(raw.data() + slot * kDirEntrySize, kDirEntrySize));
        if (entry.IsListed()) table_.push_back(entry);
    }

    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!device_.SetDevicePointer64(tableAddress_ + kLockMapOffset) ||
        !device_.ReadDevice(lockMap.data(), kLockMapBytes)) {
        DebugTrace("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
        // A missing lock map does not fail the load. The buffer is zeroed again because the failed
        // read may have filled part of it; the listed entries then get 0 as flags.
        lockMap.fill(0);
    }
    // If slots 0, 2 and 5 are listed, slot 5 is k = 2 and takes lock-map bytes 4 and 5.
    for (size_t k = 0; k < table_.size(); ++k) {
        DirFileEntry& entry = table_[k];
        WriteLe16(entry.bytes, 24, lockMap[2 * k]);
        entry.bytes[12] = static_cast<uint8_t>(k);
        // Overwrites the attribute that IsListed tested above, so the filtering has to be finished
        // before this loop.
        entry.bytes[11] = lockMap[2 * k + 1];
    }
    device_.SetDevicePointer64(0);
    return true;
}

int QDiskSystem::OpenByName(const std::string& name, QDiskFileIO& file, char mode) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // When several names agree in the compared characters, the lowest slot wins.
    auto entry = std::find_if(table_.begin(), table_.end(),
                              [&](const DirFileEntry& e) { return SameFirstEight(e.LookupText(), name); });
    if (entry == table_.end()) return -1;
    const uint32_t cluster = entry->FirstCluster();
    if (cluster < 2) return -1;
    // Cluster 5 gives T + 3 x 32768 = T + 98304. The widening to 64 bits comes before the
    // multiplication, so recordings beyond 4 GiB keep their full address.
    const uint64_t base = tableAddress_ + (static_cast<uint64_t>(cluster) - 2) * kRecorderClusterSize;
    if (!file.OpenWindowOnCard(diskNumber_.load(), base, entry->SlotSize())) return -1;
    // Listed only once the window is open. The list does not own the file, which takes itself off
    // in Close.
    openFiles_.push_back({&file, mode});
    return 0;
}

void QDiskSystem::CloseFile(QDiskFileIO& file) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto item = std::find_if(openFiles_.begin(), openFiles_.end(), [&](const IO_LIST& i) { return i.file == &file; });
    // Finding nothing is no error: Reset may have emptied the list after the file's Close decided
    // to call here.
    if (item != openFiles_.end()) openFiles_.erase(item);
}

void QDiskSystem::Reset() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (diskNumber_.load() == -1) return;
        for (IO_LIST& item : openFiles_) item.file->CloseForCard();
        openFiles_.clear();
        // Set before the watcher is stopped, so a watcher that wakes in between skips its probe.
        diskNumber_.store(-1);
    }
    // Outside the locked block, so a lost callback that needs the card reader's lock can finish.
    if (watcher_.IsAlive()) watcher_.Stop();
}

void QDiskSystem::SetLostCallback(std::function<void(int)> callback) {
    // A mutex of its own lets the callback be changed while a long card operation holds the main
    // one.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    lostCallback_ = std::move(callback);
}

int QDiskSystem::WatchCard() {
    int naps = 0;
    while (watcher_.SleepUnlessStopped(kWatcherNap)) {
        if (++naps < kNapsPerProbe) continue;
        naps = 0;
        const int diskNumber = diskNumber_.load();
        if (diskNumber == -1) continue;

        // Opening afresh on a separate handle leaves the position of device_ alone and needs no
        // lock, so a probe does not wait for a table load.
        RawDevice probe(RawTraceStyle::kQDiskFileIO, catalogue_);
        Sector sector{};
        if (probe.OpenDevice(diskNumber, DeviceAccess::kReadWrite) && probe.SetDevicePointer64(0) &&
            probe.ReadDevice(sector.data(), kSectorSize)) {
            continue;
        }
        std::function<void(int)> lost;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            // Copied so that the call below runs without the mutex and the callback may itself
            // call SetLostCallback.
            lost = lostCallback_;
        }
        if (lost) lost(1);
        // The thread ends but the disk number stays set; a new watcher starts only with the next
        // successful Init.
        return 1;
    }
    return 0;
}

bool QDiskSystem::OpenGpsLog(QDiskFileIO& log, std::vector<uint8_t>& header) {
    header.resize(kGpsLogHeaderBytes);
    // Walks a copy of the table, so the card reader's lock is not held across the reads.
    for (const DirFileEntry& entry : FileEntries()) {
        if (!log.Open(entry.LookupText(), "r")) continue;
        // A slot shorter than the header makes Read return 0 and is passed over like one without
        // the mark.
        if (log.Read(header.data(), kGpsLogHeaderBytes) == kGpsLogHeaderBytes && IsGpsLogHeader(header)) return true;
        log.Close();
    }
    return false;
}

std::vector<GPSLOG_LIST> QDiskSystem::GetGPSLogList() {
    std::vector<GPSLOG_LIST> list;
    std::vector<uint8_t> header;
    QDiskFileIO log(*this);
    if (!OpenGpsLog(log, header)) return list;

    for (const GpsLogSegment& segment : GpsLogSegments(header)) {
        // The list keeps 32-bit offsets. A table offset of 0xFFFFFFF0 plus 0x20000 is 0x10001FFF0,
        // which does not fit, so that segment is left out.
        if (segment.fileOffset > UINT32_MAX) continue;
        std::array<uint8_t, kGpsSampleBytes> sample{};
        // Only the first sample is read. A segment starting outside the window fails here and is
        // skipped, and the others are still listed.
        if (log.Seek(static_cast<int64_t>(segment.fileOffset), FileIOInstance::kBegin) < 0 ||
            log.Read(sample.data(), kGpsSampleBytes) != kGpsSampleBytes) {
            continue;
        }
        if (sample[2] != 'A') continue;
        GPSLOG_LIST item;
        // The end is exclusive: bytes 23 to 28 are the six bytes of startTime.
        std::copy(sample.begin() + 23, sample.begin() + 29, item.startTime.begin());
        item.fileOffset = static_cast<uint32_t>(segment.fileOffset);
        item.length = segment.length;
        list.push_back(item);
    }
    SortGpsLogList(list);
    log.Close();
    return list;
}

std::vector<DirFileEntry> QDiskSystem::FileEntries() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return table_;
}

// The pointers in the copy are not owned and can be used only while their file objects exist.
std::vector<IO_LIST> QDiskSystem::OpenFiles() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return openFiles_;
}

// Stays true after Reset, so PhysicalDiskNumber is the test for a current card.
bool QDiskSystem::IsOpen() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return device_.IsOpen();
}

// Keeps the last resolved card's value after Reset, as do DiskSectors and DriveKey.
int QDiskSystem::PartitionNumber() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return partitionNumber_;
}

uint64_t QDiskSystem::DiskSectors() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return diskSectors_;
}

std::string QDiskSystem::DriveKey() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return driveKey_;
}

// A LoadFileEntry that gets table offset 0 leaves the earlier address in place.
uint64_t QDiskSystem::TableAddress() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return tableAddress_;
}

char QDiskSystem::FirstVolumeType() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return firstType_;
}

// Still '0' if LoadVBR has not yet reached the recorder volume; Reset does not clear it.
char QDiskSystem::RecorderVolumeType() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return recorderType_;
}
