// ExportSource: the recordings an export reads, and its own way of opening
// them.
//
// A source is the player's recording list (KVFileInfo records in play
// order, so list position i names the same recording in the list, the
// grid and here) plus how to open a record: AVI files by path, card
// recordings by table name on an open card reader. Every export opens the
// recordings it needs in codec objects of its own (KVAVICodec,
// KVCardAVICodec), so an export on a worker thread never touches the
// player's codecs and may run while a recording plays.
//
// Times: a recording's start time is its header's local time read in the
// PC's time zone (RecorderTime.h); frame f of a recording at F frames per
// second lies at start + f / F seconds.
#pragma once

#include "container/AVIDec.h"
#include "container/KVCodecInstance.h"
#include "container/KVRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MediaPlayCtrl;
class QDiskSystem;

// One recording opened for an export (all of its structure read).
class ExportRecording {
public:
    ExportRecording(std::unique_ptr<AVIDec> reader, KVCodecInstance& vendor, const KVFileInfo& info);
    ~ExportRecording();
    ExportRecording(const ExportRecording&) = delete;
    ExportRecording& operator=(const ExportRecording&) = delete;

    AVIDec& Reader() { return *reader_; }
    KVCodecInstance& Vendor() { return vendor_; }
    const KVFileInfo& Info() const { return info_; }

    // Seconds since the epoch of the start time.
    int64_t StartTime() const;
    // The header's frame rate, else the stream's; 0 when neither tells.
    uint32_t FramesPerSecond() const;
    // Milliseconds since the epoch of frame `frame` (0 frames per second: the start).
    int64_t FrameTimeMs(int64_t frame) const;

private:
    std::unique_ptr<AVIDec> reader_;
    KVCodecInstance& vendor_;
    const KVFileInfo info_;
};

class ExportSource {
public:
    // AVI files: each record's path is a file.
    static ExportSource Files(std::vector<KVFileInfo> recordings);
    // Card recordings: each record's path is a table name on `card`, which
    // must stay open while the source is used.
    static ExportSource Card(std::vector<KVFileInfo> recordings, QDiskSystem& card);
    // The player's list and source kind.
    static ExportSource OfPlayer(const MediaPlayCtrl& player, QDiskSystem& card);

    int Size() const { return static_cast<int>(recordings_.size()); }
    bool Contains(int position) const { return position >= 0 && position < Size(); }
    const KVFileInfo& Info(int position) const { return recordings_.at(static_cast<size_t>(position)); }

    // Opens list entry `position`; null when there is none or it cannot be opened.
    std::unique_ptr<ExportRecording> Open(int position) const;

    // The name a user knows a recording by: the card entry's name
    // ("PICT0001") or the file's name without its folder.
    static std::string NameOf(const KVFileInfo& info);

private:
    ExportSource(std::vector<KVFileInfo> recordings, QDiskSystem* card);

    std::vector<KVFileInfo> recordings_;
    QDiskSystem* card_ = nullptr;  // null: AVI files
};
