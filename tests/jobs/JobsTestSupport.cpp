/*
 * Builds a simulated recorder card inside a fake system tree, runs jobs on it and reads their
 * output back for comparison. A test makes the card and writes its recordings first, because job
 * records are filled from the table and headers the image holds at that moment. RunJob then passes
 * the records and the fixture's settings to a new job object and returns after it has run. The
 * job's messages go into a list behind a mutex, and their callback is how a test acts in the
 * middle of a run.
 */
#include "JobsTestSupport.h"

#include "container/KVAVICodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace jobs_test {

void MessageRecorder::Record(Message message) {
    // The id is copied first because the message is moved into the list before the callback needs
    // it.
    const uint32_t id = message.id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
    }
    arrived_.notify_all();
    // Called after the lock is released, so the callback may itself use Count or Messages; the
    // mutex is not recursive and would block it otherwise.
    if (onMessage) onMessage(id);
}

void MessageRecorder::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    // The payload becomes shared so that Messages can return copies of the list while the recorder
    // keeps its own.
    Record({message, value, std::shared_ptr<MessagePayload>(std::move(payload))});
}

void MessageRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

std::vector<MessageRecorder::Message> MessageRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int MessageRecorder::Count(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Message& message : messages_) count += message.id == id ? 1 : 0;
    return count;
}

namespace {

// The mount table starts with proc alone, so the card image counts as not mounted until
// MountThroughLoopDevice rewrites the table.
SystemPaths FakeSystemPaths(const fs::path& root) {
    fs::create_directories(root / "sys" / "block");
    fs::create_directories(root / "dev");
    std::ofstream(root / "mounts") << "proc /proc proc rw 0 0\n";
    return SystemPaths{(root / "sys").string(), (root / "mounts").string(), (root / "dev").string()};
}

}  // namespace

TestCard::TestCard(const ScratchDir& dir, int slots)
    : image_(dir.File("card.img")), system_(dir.path() / "system"), catalogue_(FakeSystemPaths(system_)) {
    // The image file has to exist before it is registered below. The catalogue is built earlier,
    // in the initialiser list, from system_, which must therefore stay declared ahead of it.
    card_.emplace(mkcard::Card::create(image_, slots));
    std::string error;
    diskNumber_ = catalogue_.RegisterImage(image_, &error);
    EXPECT_GE(diskNumber_, 0) << error;
}

// Links three facts: the mount table names dev/loop0, sys/block has a loop0 entry, and its
// backing_file holds the image's canonical path. Opening the mount table for writing truncates it,
// so the proc line goes.
void TestCard::MountThroughLoopDevice() {
    const fs::path loop = system_ / "sys" / "block" / "loop0";
    fs::create_directories(loop / "loop");
    std::ofstream(loop / "dev") << "7:0\n";
    std::ofstream(loop / "size") << "0\n";
    std::ofstream(loop / "removable") << "0\n";
    std::ofstream(loop / "loop" / "backing_file") << fs::canonical(image_).string() << "\n";
    std::ofstream(system_ / "mounts") << (system_ / "dev" / "loop0").string() << " /media/card vfat rw 0 0\n";
}

std::vector<KVFileInfo> CardRecordings(QDiskSystem& reader) {
    std::vector<KVFileInfo> listed;
    KVCardAVICodec codec(reader);
    for (const DirFileEntry& entry : reader.FileEntries()) {
        if (codec.Open(entry.LookupText(), 0) == 0 && !codec.GetHeader().empty()) {
            KVFileInfo info;
            info.path = entry.Name();
            listed.push_back(info);
        }
        // Runs for entries that failed to open or were skipped too, as one codec serves the whole
        // table.
        codec.Close();
    }
    return listed;
}

std::vector<KVFileInfo> FileRecordings(const std::vector<std::string>& paths) {
    std::vector<KVFileInfo> listed;
    for (const std::string& path : paths) {
        KVFileInfo info;
        info.path = path;
        listed.push_back(info);
    }
    return listed;
}

void CardJobTest::MakeCard(int slots) { card = std::make_unique<TestCard>(dir, slots); }

mkcard::RecordingLayout CardJobTest::Write(int slot, const mkcard::RecordingSpec& spec) {
    return card->card().writeRecording(slot, spec);
}

bool CardJobTest::RunJob(int kind, std::vector<JobRecord>& records, int channel) {
    messages.Clear();
    // A stop set before this call is lost here; a test that wants to stop the job sets it from a
    // message callback.
    stop.store(TaskStop::kRun);
    JobTask task;
    task.kind = kind;
    task.records = records;
    task.channelMask = channel;
    task.gpsLog = gpsLog;
    task.outputFactory = outputFactory;
    if (!files) {
        task.volumePath = volumePath.empty() ? card->image() : volumePath;
        task.diskNumber = card->diskNumber();
        task.cardName = card->image();
    }
    // The previous job refers to the previous source, so it is destroyed before that source is
    // replaced.
    ctx.reset();
    jobSource = std::make_unique<RecordingSource>(cardReader ? RecordingSource::Card(listed, *cardReader)
                                                             : RecordingSource::Files(listed));
    jobControl.stop = &stop;
    ctx = std::make_unique<CSourceBoxCtx>(std::move(task), *jobSource, jobControl, &messages, card->catalogue(),
                                          cardReader ? *cardReader : QDiskSystem::Process());
    outcome = ctx->Run();
    return true;
}

mkcard::RecordingSpec SmallRecording(mkcard::DateTime start, int frames, mkcard::PictureSize size, int fps) {
    mkcard::RecordingSpec spec;
    spec.start = start;
    spec.frames = frames;
    spec.fps = fps;
    spec.size = size;
    spec.movieListSize = 0;
    // Rounds up so that a started second gets its samples too: 31 frames at 30 fps give 2 seconds,
    // 30 frames give 1.
    const int seconds = (frames + fps - 1) / fps;
    for (int s = 0; s < seconds; ++s) {
        mkcard::GpsSample gps;
        gps.frame = static_cast<uint16_t>(s * fps);
        gps.fix = {25.0 + s * 0.001, 121.5 + s * 0.001, 40, 90};
        gps.time = start.plusSeconds(s);
        spec.gps.push_back(gps);
        spec.gsensor.push_back({static_cast<uint16_t>(s * fps), 1, 2, 512});
        mkcard::IqRecord iq;
        iq.frame = static_cast<uint16_t>(s * fps);
        // Numbering the records from 1 lets a test tell them apart and from zero bytes.
        iq.data[0] = static_cast<uint8_t>(s + 1);
        spec.iq.push_back(iq);
    }
    return spec;
}

JobRecording CardJobTest::Recording(int slot) {
    mkcard::ImageFile& image = card->card().image();
    // Table entries are 32 bytes long and begin with the 8-byte name; slot 2 is read 32 bytes past
    // the table's address.
    const mkcard::Bytes name = image.read(card->card().tableAddress() + 32 * static_cast<uint64_t>(slot - 1), 8);
    const mkcard::Bytes start = image.read(SlotOffset(slot) + 310, RecordTime::kSize);
    return {slot - 1, std::string(name.begin(), name.end()),
            RecordTime::Decode(std::span<const uint8_t, RecordTime::kSize>(start.data(), RecordTime::kSize))};
}

JobRecord CardJobTest::Record(const std::vector<int>& slots, const std::string& path) {
    JobRecord record;
    for (int slot : slots) record.recordings.push_back(Recording(slot));
    // Slots count from 1, the record from 0. With no slots it stays 0 with a count of 0, as the
    // GPS-log job uses it.
    record.firstSlot = slots.empty() ? 0 : slots.front() - 1;
    record.count = static_cast<int32_t>(slots.size());
    EXPECT_TRUE(record.SetPath(path));
    return record;
}

std::string FfmpegDecodeErrors(const std::string& path) {
    const ProgramResult result = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    // A failed run gives a non-empty text even when ffmpeg printed nothing, so it cannot pass for
    // a clean decode.
    if (result.exitCode != 0) return "exit " + std::to_string(result.exitCode) + ": " + result.err;
    return result.err;
}

int FfprobeFrameCount(const std::string& path) {
    const ProgramResult result = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    // A failure gives -1, which no real frame count equals.
    return result.exitCode == 0 ? std::atoi(result.out.c_str()) : -1;
}

BackupFile ReadBackup(const std::string& path) {
    BackupFile backup;
    KVAVICodec codec;
    EXPECT_EQ(codec.Open(path, 1), 0) << path;
    backup.header = VendorHeader::Decode(codec.GetHeader());
    for (const GpsSample& sample : DecodeGpsSamples(codec.GetGPS())) backup.gps.push_back(sample);
    const std::vector<uint8_t> gsensor = codec.GetGSensor(backup.gsensorHead);
    for (size_t at = 0; at + 8 <= gsensor.size(); at += 8)
        backup.gsensor.push_back(*GSensorSample::Decode(std::span<const uint8_t>(gsensor).subspan(at, 8)));
    backup.iq = codec.GetIQ(backup.iqHead);
    std::unique_ptr<AviVideoFrame> frame;
    while (codec.ReadNextVideo(frame)) backup.frames.emplace_back(frame->Data().begin(), frame->Data().end());
    std::unique_ptr<AviAudioFrame> audio;
    while (codec.ReadAudio(audio)) {
        backup.audio.emplace_back(audio->Data().begin(), audio->Data().end());
        const auto block = audio->UserBlock();
        // Drops the first 12 bytes of the user block. A block of 12 bytes or fewer adds an empty
        // payload, which keeps the index in step with the audio chunks.
        backup.userBlocks.emplace_back(block.size() > 12 ? block.begin() + 12 : block.end(), block.end());
    }
    return backup;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, so callers see missing content and no separate
    // error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace jobs_test
