// QDiskSystem: the card reader. It opens a recorder card by its drive key,
// recognises it, loads the recording table and the lock map, opens
// recordings by name as QDiskFileIO windows and watches whether the card is
// still there.
//
// Init(driveKey) results:
//    0  success: own handle open (read and write), table loaded, watcher running
//   -1  the drive key is not resolved (DeviceCatalogue::ResolveDrive)
//   -2  the card's device cannot be opened
//   -8  the same because access was denied (EACCES, EPERM)
//   -3  sector 0 cannot be read or has no 0x55 0xAA signature (LoadMBR)
//   -4  the boot sectors are not recognised (LoadVBR)
//   -5  the first volume's label does not start with "KVFS" (CheckKVDisk)
//   -6  the recording table cannot be loaded (LoadFileEntry)
// Every failure writes its debugger trace and leaves no card open.
//
// The recording table holds the entries whose attribute has 0x20 and
// neither 0x10 nor 0x80, in slot order. Lock-map pair k goes with the k-th
// listed entry (not with slot k): byte 0 into entry offset 24, the entry's
// position k into offset 12, byte 1 (the protection flags) into the
// attribute at offset 11.
//
// A recording's window starts at T + (first cluster - 2) x 32768 and is as
// long as the entry's size field; entries whose first cluster is below 2
// name no data and are not opened.
//
// The watcher thread probes the card every 1.6 s (opens its device, reads
// sector 0); when the probe fails it calls the lost callback once with 1 and
// ends. Reset stops it.
//
// The program has one card reader, QDiskSystem::Process(); tests make their
// own with their own catalogue. All operations may be called from any
// thread; the lost callback runs on the watcher thread without any lock of
// the card reader held.
#pragma once

#include "storage/CardLayout.h"
#include "base/GinThread.h"
#include "storage/GpsLog.h"
#include "storage/RawDevice.h"
#include "storage/platform/DeviceCatalogue.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QDiskFileIO;

// One open recording: its file object and the mode it was opened with.
struct IO_LIST {
    QDiskFileIO* file = nullptr;
    char mode = 'r';
};

class QDiskSystem {
public:
    explicit QDiskSystem(const DeviceCatalogue& catalogue = DeviceCatalogue::Process());
    ~QDiskSystem();
    QDiskSystem(const QDiskSystem&) = delete;
    QDiskSystem& operator=(const QDiskSystem&) = delete;

    // The program's card reader, on the program's catalogue.
    static QDiskSystem& Process();

    int Init(const std::string& driveKey);

    // The steps of Init; LoadFileEntry also reloads the table after a card job.
    bool LoadMBR();
    bool LoadVBR();
    bool CheckKVDisk() const;
    bool LoadFileEntry();

    // Offset of the recording table inside the recorder volume, from the
    // recorder boot sector copy; 0 when it cannot be computed.
    uint64_t GetTableOffset() const;

    // Opens the first recording whose name matches the first 8 characters
    // of `name` as `file`, mode 'r' or 'w'. 0 on success, -1 on failure.
    int OpenByName(const std::string& name, QDiskFileIO& file, char mode);
    // Removes `file` from the open-file list.
    void CloseFile(QDiskFileIO& file);

    // Closes every open recording, forgets the card and stops the watcher.
    // The own handle stays open until the next Init or the destruction.
    void Reset();

    void SetLostCallback(std::function<void(int)> callback);

    // The segments of the card's GPS log whose first sample has a fix,
    // sorted by start time; empty when no listed slot holds a GPS log.
    std::vector<GPSLOG_LIST> GetGPSLogList();
    // Opens as `log` the first listed slot that holds the GPS log ("GPSL"
    // at its start) and reads its kGpsLogHeaderBytes header into `header`.
    // False, with `log` closed, when no listed slot holds one.
    bool OpenGpsLog(QDiskFileIO& log, std::vector<uint8_t>& header);

    // A copy of the recording table, in slot order.
    std::vector<DirFileEntry> FileEntries() const;
    std::vector<IO_LIST> OpenFiles() const;

    // True while the own handle is open.
    bool IsOpen() const;
    // -1 when no card is open.
    int PhysicalDiskNumber() const { return diskNumber_.load(); }
    int PartitionNumber() const;
    uint64_t DiskSectors() const;
    std::string DriveKey() const;
    // Table address T (byte offset on the card) of the last LoadFileEntry.
    uint64_t TableAddress() const;
    // '0' not recognised, '1' FAT12/FAT16, '3' FAT32 (and "KVFS "/"KVFAT").
    char FirstVolumeType() const;
    char RecorderVolumeType() const;
    bool WatcherAlive() const { return watcher_.IsAlive(); }

    const DeviceCatalogue& Catalogue() const { return catalogue_; }

private:
    // The watcher's body: probes the card until it is gone or told to stop.
    int WatchCard();
    bool ReadSector(uint64_t offset, Sector& sector);
    int FailInit(int code);

    const DeviceCatalogue& catalogue_;
    mutable std::recursive_mutex mutex_;
    RawDevice device_;
    std::mutex callbackMutex_;
    std::function<void(int)> lostCallback_;
    Sector mbr_{};
    Sector firstBoot_{};
    Sector recorderBoot_{};
    bool mbrLoaded_ = false;
    char firstType_ = '0';
    char recorderType_ = '0';
    std::vector<DirFileEntry> table_;
    std::atomic<int> diskNumber_{-1};
    int partitionNumber_ = 0;
    std::string driveKey_;
    uint64_t tableAddress_ = 0;
    uint64_t diskSectors_ = 0;
    std::vector<IO_LIST> openFiles_;
    GinThread watcher_{[this] { return WatchCard(); }};  // declared last: ends first
};
