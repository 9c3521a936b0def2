// RecordingSource: the recordings a background task (a card job, an export)
// reads, and its own way of opening them.
//
// A source is the player's recording list (KVFileInfo records in play
// order, so list position i names the same recording in the list, the
// grid and here) plus how to open a record: AVI files by path, card
// recordings by table name on an open card reader. Every task opens the
// recordings it needs in codec objects of its own (KVAVICodec,
// KVCardAVICodec), so a task on the engine's task thread never touches the
// player's codecs and may run while a recording plays. The engine builds a
// task's source from the list the user chose from, and leaves the card
// reader open until the task has ended (PlayerEngine.h).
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
class SourceRecording {
public:
    SourceRecording(std::unique_ptr<AVIDec> reader, KVCodecInstance& vendor, const KVFileInfo& info);
    ~SourceRecording();
    SourceRecording(const SourceRecording&) = delete;
    SourceRecording& operator=(const SourceRecording&) = delete;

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

class RecordingSource {
public:
    // AVI files: each record's path is a file.
    static RecordingSource Files(std::vector<KVFileInfo> recordings);
    // Card recordings: each record's path is a table name on `card`, which
    // must stay open while the source is used.
    static RecordingSource Card(std::vector<KVFileInfo> recordings, QDiskSystem& card);
    // The player's list and source kind.
    static RecordingSource OfPlayer(const MediaPlayCtrl& player, QDiskSystem& card);

    int Size() const { return static_cast<int>(recordings_.size()); }
    bool Contains(int position) const { return position >= 0 && position < Size(); }
    const KVFileInfo& Info(int position) const { return recordings_.at(static_cast<size_t>(position)); }

    bool IsCard() const { return card_ != nullptr; }
    // The list position of the recording named `path` (a card entry's name,
    // a file's full path); -1 when the list has none.
    int Find(const std::string& path) const;

    // Opens list entry `position`; null when there is none or it cannot be opened.
    std::unique_ptr<SourceRecording> Open(int position) const;

    // The name a user knows a recording by: the card entry's name
    // ("PICT0001") or the file's name without its folder.
    static std::string NameOf(const KVFileInfo& info);

private:
    RecordingSource(std::vector<KVFileInfo> recordings, QDiskSystem* card);

    std::vector<KVFileInfo> recordings_;
    QDiskSystem* card_ = nullptr;  // null: AVI files
};
