// Helpers of the card-job tests: a scratch folder, a message recorder, a
// recorder card made by the simulator, a job run on it to its outcome with
// job records naming its recordings, the recording source the KML export
// and the unlock of files read through, a backup file read back, and the
// independent readers (ffmpeg, ffprobe, ogrinfo) run as programs. The card images are compared with
// the helpers of support/UsedCard.h.
#pragma once

#include "support/Programs.h"
#include "support/ScratchDir.h"
#include "support/UsedCard.h"

#include "container/KVCardAVICodec.h"
#include "SourceCtx/CSourceBoxCtx.h"
#include "app/MessageTarget.h"
#include "mkcard/Card.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jobs_test {

using orb_test::ChangedRanges;
using orb_test::ExpectChangesExactlyIn;
using orb_test::ImageRegions;
using orb_test::ScratchDir;
using orb_test::SnapshotRegions;

// Records every message. `onMessage` (optional) runs on the
// sender's thread for each message after it was recorded.
class MessageRecorder : public MessageTarget {
public:
    struct Message {
        uint32_t id = 0;
        int64_t value = 0;
        std::shared_ptr<MessagePayload> payload;
    };

    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) override;

    std::vector<Message> Messages() const;
    void Clear();
    int Count(uint32_t id) const;
    std::function<void(uint32_t)> onMessage;

private:
    void Record(Message message);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
};

// A recorder card image with a catalogue that knows it.
class TestCard {
public:
    TestCard(const ScratchDir& dir, int slots);
    mkcard::Card& card() { return *card_; }
    const std::string& image() const { return image_; }
    int diskNumber() const { return diskNumber_; }
    DeviceCatalogue& catalogue() { return catalogue_; }
    // Makes the fake system show the image mounted through a loop device.
    void MountThroughLoopDevice();

private:
    std::string image_;
    std::filesystem::path system_;
    DeviceCatalogue catalogue_;
    std::optional<mkcard::Card> card_;
    int diskNumber_ = -1;
};

// The listed recordings of a card reader's table that carry a vendor
// header, as a source lists them (path: the table name).
std::vector<KVFileInfo> CardRecordings(QDiskSystem& reader);
// AVI files as a source lists them (path: the file).
std::vector<KVFileInfo> FileRecordings(const std::vector<std::string>& paths);

// A card and a job run on it to its end, with the messages it sends.
class CardJobTest : public testing::Test {
protected:
    void MakeCard(int slots);
    mkcard::RecordingLayout Write(int slot, const mkcard::RecordingSpec& spec);
    // Runs job `kind` over `records` to its outcome (`outcome`, the job
    // object in `ctx`), on the card (its volume, disk and name) unless
    // `files` is set; the source lists `listed`, opened through `cardReader`
    // when it is set. Always true: the job ran.
    bool RunJob(int kind, std::vector<JobRecord>& records, int channel = 3);
    // Asks the running job to stop (as the user does); from a message's
    // callback, on the job's thread.
    void RequestStop() { stop.store(TaskStop::kStopped); }
    // Offset of slot n on the card.
    uint64_t SlotOffset(int slot) { return card->card().slotOffset(slot); }
    // The recording in slot n (1-based) as the player lists it: entry number
    // n - 1, its table name and the start time its header holds now.
    JobRecording Recording(int slot);
    // A job record naming the recordings of `slots` in that order, output at
    // `path`.
    JobRecord Record(const std::vector<int>& slots, const std::string& path);
    JobCode Code() const { return outcome.status.code; }

    ScratchDir dir;
    std::unique_ptr<TestCard> card;
    MessageRecorder messages;
    // What the next job gets beside its records.
    std::vector<KVFileInfo> listed;     // the source's recordings
    QDiskSystem* cardReader = nullptr;  // the card reader the source opens them on (files when null)
    bool files = false;                 // the source is AVI files, not the card
    std::string volumePath;             // the card's volume (the image when empty)
    std::vector<GPSLOG_LIST> gpsLog;
    OutputFileFactory outputFactory;
    std::atomic<TaskStop> stop{TaskStop::kRun};
    // The last job (its source and control live as long as it does) and its outcome.
    std::unique_ptr<RecordingSource> jobSource;
    TaskControl jobControl;
    std::unique_ptr<CSourceBoxCtx> ctx;
    JobOutcome outcome;
};

// A small recording: `frames` frames of `size` at `fps`, one GPS sample,
// G-sensor sample and IQ record per second with frame numbers from 0.
mkcard::RecordingSpec SmallRecording(mkcard::DateTime start, int frames, mkcard::PictureSize size = {320, 240},
                                     int fps = 30);

using orb_test::ProgramResult;
using orb_test::RunProgram;

// `ffmpeg -v error` decoding every stream of `path`: its error output
// (empty when the file decodes cleanly) or the failure.
std::string FfmpegDecodeErrors(const std::string& path);
// Video frames ffprobe counts by decoding.
int FfprobeFrameCount(const std::string& path);

// What a backup file holds, read with the player's own codec.
struct BackupFile {
    std::optional<VendorHeader> header;
    std::vector<GpsSample> gps;
    std::vector<GSensorSample> gsensor;
    GSensorHead gsensorHead;
    std::vector<uint8_t> iq;
    IQHead iqHead;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> audio;
    std::vector<std::vector<uint8_t>> userBlocks;  // payloads, one per audio chunk
};
BackupFile ReadBackup(const std::string& path);

// The bytes of a file.
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace jobs_test
