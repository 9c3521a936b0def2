// Group backups from simulator cards: the files are checked with FFmpeg's
// own tools and read back with KVAVICodec; frames are identified by the
// frame codes the simulator paints into every picture.
#include "JobsTestSupport.h"

#include "container/KVAVICodec.h"
#include "mkcard/Adpcm.h"
#include "mkcard/MjpegFrames.h"
#include "storage/DiskFileIO.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

using namespace jobs_test;
namespace fs = std::filesystem;

namespace {

// The base name in BackupJobs::Base and the expected start times repeat this moment, with the year
// as 24 in a RecordTime; change them together.
constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};

// Frame number and channel each picture shows.
std::vector<std::pair<uint32_t, int>> FrameCodes(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<std::pair<uint32_t, int>> codes;
    for (const auto& frame : frames) {
        const auto found = mkcard::readJpegFrameCodes(frame);
        // A picture without a readable code keeps its place in the list as (UINT32_MAX, 0), so the
        // index still equals the frame's position in the file.
        if (found.empty() || !found[0]) {
            codes.emplace_back(UINT32_MAX, 0);
            continue;
        }
        codes.emplace_back(found[0]->number, found[0]->channel);
    }
    return codes;
}

std::vector<uint16_t> Frames(const std::vector<GpsSample>& samples) {
    std::vector<uint16_t> frames;
    for (const auto& s : samples) frames.push_back(s.frame);
    return frames;
}

std::vector<uint16_t> Frames(const std::vector<GSensorSample>& samples) {
    std::vector<uint16_t> frames;
    for (const auto& s : samples) frames.push_back(s.frame);
    return frames;
}

std::vector<uint16_t> IqFrames(const std::vector<uint8_t>& iq) {
    std::vector<uint16_t> frames;
    // The frame number is the first two bytes of a record, low byte first: 0x1E 0x00 is frame 30.
    // An incomplete record at the end is ignored.
    for (size_t at = 0; at + IQRecord::kSize <= iq.size(); at += IQRecord::kSize)
        frames.push_back(static_cast<uint16_t>(iq[at] | iq[at + 1] << 8));
    return frames;
}

// The 16-bit PCM the reference decoder makes of a chunk, as bytes.
std::vector<uint8_t> ReferencePcm(const mkcard::Bytes& chunk) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : mkcard::decodeImaAdpcm(chunk)) {
        bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
        // The cast to unsigned comes before the shift so that negative samples keep their bits: -2
        // is 0xFFFE and gives FE, then FF.
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return bytes;
}

// Slots first .. last.
std::vector<int> Slots(int first, int last) {
    std::vector<int> slots;
    for (int slot = first; slot <= last; ++slot) slots.push_back(slot);
    return slots;
}

// Runs group backups on the simulator card and names their outputs. The files of one record share
// a base name and are numbered from 0, so Part(0) is the first and Part(1) the one begun when the
// first is full.
class BackupJobs : public CardJobTest {
protected:
    std::string Base() const { return dir.File("F2024-05-17-08-30-00"); }
    std::string Part(int n) const { return Base() + "-" + std::to_string(n) + ".avi"; }

    // Channel 3, the default, takes the whole picture; 1 and 2 cut out one camera. The records
    // move into a member first, so they stay alive after this call.
    bool Backup(std::vector<JobRecord> records, int channel = 3) {
        records_ = std::move(records);
        return RunJob(AVI_EVENT_RECORD_BY_GROUP, records_, channel);
    }

    // The job ended well; a stopped one says what it left partial.
    void ExpectEndedWithoutError(const std::optional<BackupStopped>& stopped = std::nullopt) {
        const auto all = messages.Messages();
        // A failed ASSERT leaves this helper but not the test that called it, so the test's own
        // checks still run.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().id, UM_JOB_START);
        if (!stopped) {
            EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
            EXPECT_TRUE(outcome.partial.path.empty());
        } else {
            EXPECT_EQ(Code(), JobCode::kStopped) << outcome.status.Describe();
            EXPECT_EQ(outcome.partial.path, stopped->path);
            EXPECT_EQ(outcome.partial.framesWritten, stopped->framesWritten);
            EXPECT_EQ(outcome.partial.framesExpected, stopped->framesExpected);
        }
    }

    // The file decodes cleanly and holds as many frames as its "kvh1" says.
    void ExpectPlayable(const std::string& path, uint32_t frames) {
        EXPECT_EQ(FfmpegDecodeErrors(path), "") << path;
        EXPECT_EQ(FfprobeFrameCount(path), static_cast<int>(frames)) << path;
        const std::optional<VendorHeader> header = ReadBackup(path).header;
        ASSERT_TRUE(header) << path;
        EXPECT_EQ(header->totalFrames, frames);
    }

    std::vector<JobRecord> records_;
};

// The recordings have 30, 60 and 30 frames at 30 a second, so the output has 120 frames and four
// seconds of sound. Side data comes once a second and is counted from each recording's start;
// shifted by the 0, 30 and 90 frames before it, it lands on 0, 30, 60 and 90.
TEST_F(BackupJobs, CopiesAGroupWithItsSideDataShiftedToTheOutputsFrames) {
    MakeCard(3);
    mkcard::RecordingSpec first = SmallRecording(kStart, 30);
    first.userBlocks = {{0, 498}};
    Write(1, first);
    Write(2, SmallRecording(kStart.plusSeconds(1), 60));
    Write(3, SmallRecording(kStart.plusSeconds(3), 30));
    card->card().setLock(1, 0x08);

    ASSERT_TRUE(Backup({Record({1, 2, 3}, Base())}));
    ExpectEndedWithoutError();
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 4) << "one step per audio chunk";
    EXPECT_FALSE(fs::exists(Part(1)));
    ExpectPlayable(Part(0), 120);

    const BackupFile out = ReadBackup(Part(0));
    ASSERT_TRUE(out.header);
    EXPECT_EQ(out.header->startTime, (RecordTime{24, 5, 17, 8, 30, 0}));
    EXPECT_EQ(out.header->framesPerSecond, 30);
    EXPECT_EQ(out.header->slot, 0) << "byte 12 of the entry is cleared";
    EXPECT_EQ(out.header->protection, 0x08) << "the lock byte travels with the entry";
    EXPECT_EQ(Frames(out.gps), (std::vector<uint16_t>{0, 30, 60, 90}));
    EXPECT_EQ(Frames(out.gsensor), (std::vector<uint16_t>{0, 30, 60, 90}));
    EXPECT_EQ(IqFrames(out.iq), (std::vector<uint16_t>{0, 30, 60, 90}));
    // Four samples of 8 bytes, one for each second of the output.
    EXPECT_EQ(out.gsensorHead.length, 4u * 8);
    EXPECT_EQ(out.gsensorHead.sensitivity, (std::array<uint8_t, 3>{10, 10, 10}));
    EXPECT_EQ(std::string(out.iqHead.tag.begin(), out.iqHead.tag.end()), "KVIQ");
    EXPECT_EQ(out.iqHead.value, 0x00180001u);
    // The expected value goes through the card's encoding and back, because encoding rounds; the
    // plain number might not be exactly equal.
    EXPECT_DOUBLE_EQ(out.gps[1].Latitude(), DecodeGpsSamples(mkcard::encodeGpsSamples({first.gps[0]}))[0].Latitude());

    ASSERT_EQ(out.frames.size(), 120u);
    for (uint32_t n = 0; n < 120; ++n) {
        // Turns a frame of the output into one of its recording: 45 is frame 15 of the second
        // recording, 100 is frame 10 of the third.
        const uint32_t inRecording = n < 30 ? n : n < 90 ? n - 30 : n - 90;
        const mkcard::Bytes& jpeg = card->card().media().frame({320, 240}, inRecording);
        // The stored frame may be longer than the picture, so the picture is compared with its
        // beginning.
        ASSERT_GE(out.frames[n].size(), jpeg.size());
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), out.frames[n].begin())) << "frame " << n << " copied as is";
    }
    ASSERT_EQ(out.audio.size(), 4u);
    for (int chunk = 0; chunk < 4; ++chunk) {
        // The test tone depends on the second within a recording. The second recording fills
        // chunks 1 and 2, so chunk 2 alone holds a second number 1; the others hold a second 0.
        const int second = chunk == 2 ? 1 : 0;
        EXPECT_EQ(out.audio[chunk], ReferencePcm(card->card().media().toneChunk(1000, 8000, second))) << chunk;
    }
    ASSERT_EQ(out.userBlocks[0].size(), 498u);
    EXPECT_EQ(out.userBlocks[0][1], 1) << "user block data byte k is k";
    EXPECT_TRUE(out.userBlocks[1].empty());
}

TEST_F(BackupJobs, ARecordTakesTheRecordingItNamesWhateverItsPlaceInTheTable) {
    MakeCard(2);
    // The two recordings differ in length and start, so either check below would show it if slot 1
    // were taken: 15 frames from 08:30:10 instead of 30 from 08:30:00.
    Write(1, SmallRecording(kStart.plusSeconds(10), 15, {320, 240}, 15));
    Write(2, SmallRecording(kStart, 30, {320, 240}, 15));

    ASSERT_TRUE(Backup({Record({2}, Base())}));
    ExpectEndedWithoutError();
    ExpectPlayable(Part(0), 30);
    EXPECT_EQ(ReadBackup(Part(0)).header->startTime, (RecordTime{24, 5, 17, 8, 30, 0}))
        << "slot 2's recording, the earlier one, although slot 1 comes first in the table";
}

TEST_F(BackupJobs, OnAUsedCardEachGroupGivesExactlyItsRecordings) {
    MakeCard(orb_test::kUsedCardSlots);
    orb_test::WriteUsedCard(card->card());
    const ImageRegions before = SnapshotRegions(card->card().image());
    // Group 2 wraps around the end of the table, group 3 reuses group 2's
    // number, group 5 lies in the table between group 3's slot and others.
    for (int group : {2, 3, 5}) {
        SCOPED_TRACE("group " + std::to_string(group));
        // Groups are counted from 1, the list from 0.
        const std::vector<int>& slots = orb_test::UsedCardGroups()[static_cast<size_t>(group - 1)];
        const std::string base = dir.File("group" + std::to_string(group));
        ASSERT_TRUE(Backup({Record(slots, base)}));
        ExpectEndedWithoutError();

        uint32_t frames = 0;
        std::vector<double> latitudes;
        for (int slot : slots) {
            frames += static_cast<uint32_t>(orb_test::UsedCardFrames(slot));
            // Adds one expected position for each second begun, at 15 frames a second: 40 frames
            // would give s = 0, 1 and 2, so three.
            for (int s = 0; s * 15 < orb_test::UsedCardFrames(slot); ++s)
                latitudes.push_back(orb_test::UsedCardLatitude(slot));
        }
        ExpectPlayable(base + "-0.avi", frames);
        const BackupFile out = ReadBackup(base + "-0.avi");
        ASSERT_TRUE(out.header);
        EXPECT_EQ(out.header->startTime, Recording(slots.front()).start) << "the first chosen recording's entry";
        // Slot 7 is the locked one among the first slots of these groups, so its lock byte is
        // expected where it leads.
        const uint8_t lock = slots.front() == 7 ? 0x08 : 0;
        EXPECT_EQ(out.header->protection, lock) << "with its own lock byte";
        ASSERT_EQ(out.gps.size(), latitudes.size());
        for (size_t k = 0; k < latitudes.size(); ++k) EXPECT_NEAR(out.gps[k].Latitude(), latitudes[k], 1e-4) << k;
    }
    EXPECT_TRUE(ChangedRanges(before, SnapshotRegions(card->card().image())).empty()) << "a backup only reads";
}

// A file takes at most 14 recordings. Twenty of 15 frames give 14 * 15 = 210 frames in the first
// file and 6 * 15 = 90 in the second, whose side data counts from 0 again. Its frame 15 is
// therefore frame 0 of its second recording.
TEST_F(BackupJobs, FourteenRecordingsGoIntoOneFile) {
    MakeCard(20);
    for (int slot = 1; slot <= 20; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {320, 240}, 15));

    ASSERT_TRUE(Backup({Record(Slots(1, 20), Base())}));
    ExpectEndedWithoutError();
    ExpectPlayable(Part(0), 14 * 15);
    ExpectPlayable(Part(1), 6 * 15);
    EXPECT_FALSE(fs::exists(Part(2)));

    const BackupFile second = ReadBackup(Part(1));
    EXPECT_EQ(second.header->startTime, (RecordTime{24, 5, 17, 8, 30, 15})) << "the 15th recording's entry";
    EXPECT_EQ(Frames(second.gps), (std::vector<uint16_t>{0, 15, 30, 45, 60, 75}));
    EXPECT_EQ(IqFrames(second.iq), (std::vector<uint16_t>{0, 15, 30, 45, 60, 75}));
    EXPECT_EQ(FrameCodes(second.frames)[15], (std::pair<uint32_t, int>{0, 1}));
}

TEST_F(BackupJobs, DamagedChunksAreRepeatedSkippedOrSilenced) {
    MakeCard(3);
    mkcard::RecordingSpec damaged = SmallRecording(kStart, 90);
    damaged.damage.duplicateFrame = 5;
    damaged.damage.misalignedFrame = 8;
    // The lengths lie at the limits: 498 is the longest that is accepted, 499 is one too many and
    // 0 is empty.
    damaged.userBlocks = {{0, 498}, {1, 499}, {2, 0}};
    // Slots 2 and 3 first: the simulator encodes each picture size's frames in order.
    const mkcard::RecordingLayout cut = Write(2, SmallRecording(kStart.plusSeconds(3), 30));
    Write(3, SmallRecording(kStart.plusSeconds(4), 30));
    const mkcard::RecordingLayout layout = Write(1, damaged);
    // The third audio chunk claims half its length: it no longer decodes to a second.
    const mkcard::IndexEntry& audio = layout.index[layout.index.size() - 1];
    // Ninety frames are three seconds, so the last entry of the index is the third audio chunk.
    // The check makes sure of that before its length is overwritten.
    ASSERT_EQ(audio.id, "01wb");
    // The index offset counts from byte 508 of the slot. A chunk starts with a four-byte name and
    // then its length, low byte first, so 00 10 00 00 written at + 4 makes the length 0x1000 =
    // 4096.
    card->card().image().write(SlotOffset(1) + 508 + audio.offset + 4, std::vector<uint8_t>{0x00, 0x10, 0, 0});

    // Seven index entries off the sector grid: six are passed over, the
    // seventh ends the recording.
    for (int frame = 10; frame < 17; ++frame) {
        // The index has a header of 16 bytes and then 16 bytes per entry, in which the chunk's
        // offset stands at byte 8. Adding 16 to that offset takes it off the sector grid; it is
        // written back low byte first.
        const uint64_t entry = SlotOffset(2) + cut.indexSectorOffset + 16 + 16 * frame;
        const uint32_t moved = cut.index[frame].offset + 16;
        card->card().image().write(
            entry + 8, std::vector<uint8_t>{static_cast<uint8_t>(moved), static_cast<uint8_t>(moved >> 8),
                                            static_cast<uint8_t>(moved >> 16), static_cast<uint8_t>(moved >> 24)});
    }

    ASSERT_TRUE(Backup({Record({1, 2, 3}, Base())}));
    ExpectEndedWithoutError();
    // The first recording loses its misaligned frame, 90 - 1 = 89. The repeated frame still
    // counts. The second gives frames 0 to 9 before its damaged entries, and the third gives all
    // 30.
    ExpectPlayable(Part(0), 89 + 10 + 30);

    const BackupFile out = ReadBackup(Part(0));
    const auto codes = FrameCodes(out.frames);
    EXPECT_EQ(codes[5].first, 4u) << "the repeated frame shows the previous picture";
    // One frame is missing from here on, so position 8 shows frame 9 and the recording's last
    // frame, 89, stands at position 88.
    EXPECT_EQ(codes[8].first, 9u) << "the misaligned frame 8 is passed over";
    EXPECT_EQ(codes[89].first, 0u) << "the second recording starts after 89 frames";
    EXPECT_EQ(codes[98].first, 9u);
    EXPECT_EQ(codes[99].first, 0u) << "its seventh misaligned entry ended it; the third recording follows";
    ASSERT_GE(out.audio.size(), 3u);
    EXPECT_EQ(out.audio[2], std::vector<uint8_t>(32320, 0)) << "a chunk that is not one second becomes silence";
    EXPECT_EQ(out.userBlocks[0].size(), 498u) << "the longest user block is kept";
    EXPECT_TRUE(out.userBlocks[1].empty()) << "length 499 is no user block";
    EXPECT_TRUE(out.userBlocks[2].empty()) << "length 0 is no user block";
}

TEST_F(BackupJobs, FieldRatePicturesAreStampedAndDoubledInHeight) {
    MakeCard(2);
    Write(1, SmallRecording(kStart, 60, {720, 240}));
    Write(2, SmallRecording(kStart.plusSeconds(1), 30, {720, 240}));

    ASSERT_TRUE(Backup({Record({1, 2}, Base())}));
    ExpectEndedWithoutError();
    ExpectPlayable(Part(0), 90);
    const BackupFile out = ReadBackup(Part(0));
    const auto codes = FrameCodes(out.frames);
    ASSERT_EQ(codes.size(), 90u);
    // The frame codes painted into the pictures must still be readable after recoding, in order
    // and without a gap between the recordings.
    for (uint32_t n = 0; n < 90; ++n) EXPECT_EQ(codes[n].first, n < 60 ? n : n - 60) << n;

    // The stamp of the second recording's first frame (08:30:01) is the
    // stamp of the first recording's second second, not another time.
    auto stamp = [&](size_t frame) {
        const std::optional<mkcard::DecodedLuma> luma = mkcard::decodeJpegLuma(out.frames[frame]);
        EXPECT_TRUE(luma && luma->width == 720 && luma->height == 480);
        std::vector<uint8_t> region;
        // Collects the brightness of the 300 by 32 pixels at the lower right where the time is
        // stamped. The rows count in the doubled height, 480 and not 240.
        for (int y = 446; y < 478; ++y)
            for (int x = 420; x < 720; ++x) region.push_back(luma->luma[static_cast<size_t>(y) * 720 + x]);
        return region;
    };
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int count = 0;
        // A pixel counts as different from a step of more than 64 in brightness, so the small
        // errors of JPEG coding do not count.
        for (size_t k = 0; k < a.size(); ++k) count += std::abs(a[k] - b[k]) > 64 ? 1 : 0;
        return count;
    };
    // Frame 0 reads 08:30:00. Frame 30 is one second later, and frame 60 starts the recording of
    // 08:30:01, so the last two must look alike although they come from different recordings.
    const auto first = stamp(0), secondSecond = stamp(30), nextRecording = stamp(60);
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](uint8_t v) { return v > 200; }), 50) << "white text";
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](uint8_t v) { return v < 40; }), 500) << "black box";
    EXPECT_GT(differing(first, secondSecond), 10) << "08:30:00 and 08:30:01 differ";
    EXPECT_LT(differing(secondSecond, nextRecording), 5) << "both read 08:30:01";
}

TEST_F(BackupJobs, OneCameraOfASideBySidePictureIsCutOutWithAJfifHeader) {
    MakeCard(1);
    Write(1, SmallRecording(kStart, 10, {1280, 480}, 5));
    // The start marker and the JFIF segment: 2 bytes, 2 bytes of segment marker and a segment of
    // 0x0010 = 16 bytes, 20 in all. The cut-out pictures must begin with exactly these.
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                            0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    // A picture of 1280 by 480 holds two cameras of 640 by 480 side by side. Both rounds write to
    // the same name, so the second also shows that an existing output is replaced.
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        ASSERT_TRUE(Backup({Record({1}, Base())}, channel));
        ExpectEndedWithoutError();
        ExpectPlayable(Part(0), 10);
        const BackupFile out = ReadBackup(Part(0));
        EXPECT_EQ(out.header->pictureFormat, kPicture640x480) << "a one-camera picture, which folders list";
        const auto codes = FrameCodes(out.frames);
        ASSERT_EQ(codes.size(), 10u);
        for (uint32_t n = 0; n < 10; ++n) {
            // The number shows that no picture is lost or swapped, the channel that the right half
            // was cut out.
            EXPECT_EQ(codes[n], (std::pair<uint32_t, int>{n, channel}));
            ASSERT_GT(out.frames[n].size(), sizeof jfif);
            EXPECT_TRUE(std::equal(std::begin(jfif), std::end(jfif), out.frames[n].begin())) << "frame " << n;
            const std::optional<mkcard::DecodedLuma> luma = mkcard::decodeJpegLuma(out.frames[n]);
            ASSERT_TRUE(luma);
            EXPECT_EQ(luma->width, 640);
            EXPECT_EQ(luma->height, 480);
        }
    }
}

// Pictures are recoded on every core; the file is the one a single recoder
// writes, with a picture written twice or one that does not decode; a stop
// ends the file after the pictures read before it.
TEST_F(BackupJobs, ReEncodedOutputsAreTheSameWithOneRecoderOrSeveral) {
    MakeCard(4);
    // A recording with a repeated entry last of its picture size: the
    // simulator encodes each size's frames in order.
    Write(2, SmallRecording(kStart.plusSeconds(2), 30, {720, 240}));
    mkcard::RecordingSpec twice = SmallRecording(kStart, 45, {720, 240});
    twice.damage.duplicateFrame = 7;
    Write(1, twice);
    const mkcard::RecordingLayout broken = Write(4, SmallRecording(kStart.plusSeconds(8), 30, {1280, 480}, 15));
    mkcard::RecordingSpec cropTwice = SmallRecording(kStart.plusSeconds(4), 30, {1280, 480}, 15);
    cropTwice.damage.duplicateFrame = 3;
    Write(3, cropTwice);
    const mkcard::IndexEntry& notAPicture = broken.index[12];
    ASSERT_EQ(notAPicture.id, "00dc");
    // The chunk keeps its name and length, 8 bytes, and its data becomes zeros. The index stays
    // valid, so the picture is read as usual and fails when it is decoded.
    card->card().image().write(SlotOffset(4) + 508 + notAPicture.offset + 8, std::vector<uint8_t>(notAPicture.size, 0));

    struct Case {
        const char* name;
        std::vector<int> slots;
        int channel;
        JobCode end;
        int frames;    // in the file (-1: not checked)
        int repeated;  // the frame written twice
    };
    // The half-height case joins 45 and 30 frames into 75. The repeated frames, 7 and 3, lie in
    // the first recording of their case, so their numbers hold in the output too.
    const Case cases[] = {
        {"half height", {1, 2}, 3, JobCode::kDone, 75, 7},
        {"channel crop", {3}, 2, JobCode::kDone, 30, 3},
        {"a picture that does not decode", {4}, 1, JobCode::kOutputFailed, -1, 0},
    };
    BackupFile complete;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> files;
        std::vector<JobOutcome> ends;
        for (const char* workers : {"1", "3"}) {
            ::setenv("ORB_RECODE_WORKERS", workers, 1);
            // The output of the round before is removed, so a file found afterwards was written by
            // this round.
            fs::remove(Part(0));
            ASSERT_TRUE(Backup({Record(c.slots, Base())}, c.channel));
            // A missing file counts as empty, so the comparison also covers the failing case: both
            // rounds must leave a file or neither.
            files.push_back(fs::exists(Part(0)) ? ReadFile(Part(0)) : std::vector<uint8_t>{});
            ends.push_back(outcome);
        }
        ::unsetenv("ORB_RECODE_WORKERS");
        // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both files.
        EXPECT_TRUE(files[0] == files[1]) << "the same bytes from one recoder and from three";
        EXPECT_EQ(ends[0].status.code, c.end) << ends[0].status.Describe();
        EXPECT_EQ(ends[1].status.code, ends[0].status.code);
        EXPECT_EQ(ends[1].files, ends[0].files);
        EXPECT_TRUE(ends[1].partial.path.empty());
        if (c.frames < 0) continue;
        ExpectPlayable(Part(0), static_cast<uint32_t>(c.frames));
        const BackupFile out = ReadBackup(Part(0));
        ASSERT_EQ(out.frames.size(), static_cast<size_t>(c.frames));
        const auto repeated = static_cast<size_t>(c.repeated);
        EXPECT_EQ(out.frames[repeated], out.frames[repeated - 1]) << "the previous encoding again";
        // Keeps the first case's output, the half-height backup of slots 1 and 2, as the reference
        // for the stopped run below.
        if (complete.frames.empty()) complete = out;
    }

    // Stopped once the first second is written: the pictures read by then
    // are written too, and they are the complete backup's first pictures.
    ::setenv("ORB_RECODE_WORKERS", "3", 1);
    // Asks for the stop at the first step message, which comes with the first audio chunk, after
    // 30 frames.
    messages.onMessage = [this](uint32_t id) {
        if (id == UM_JOB_STEP) RequestStop();
    };
    fs::remove(Part(0));
    ASSERT_TRUE(Backup({Record({1, 2}, Base())}));
    messages.onMessage = nullptr;
    ::unsetenv("ORB_RECODE_WORKERS");
    EXPECT_EQ(Code(), JobCode::kStopped);
    const BackupStopped* stopped = &outcome.partial;
    EXPECT_EQ(stopped->path, Part(0));
    EXPECT_EQ(stopped->framesExpected, 75u);
    // How many pictures were read ahead when the stop came depends on timing, so a range is
    // checked: at least the first second, fewer than all 75.
    EXPECT_GE(stopped->framesWritten, 30u);
    EXPECT_LT(stopped->framesWritten, 75u);
    ExpectPlayable(Part(0), stopped->framesWritten);
    const BackupFile out = ReadBackup(Part(0));
    // The file must hold just as many frames as the job reports, before their contents are
    // compared with the complete backup.
    ASSERT_EQ(out.frames.size(), stopped->framesWritten);
    EXPECT_TRUE(std::equal(out.frames.begin(), out.frames.end(), complete.frames.begin()));
}

// A file system that runs full: writes fail with ENOSPC once all files
// written through it together pass the budget.
class FullDiskFile : public DiskFileIO {
public:
    // Files given the same counter draw on one budget, as files on one disk do.
    explicit FullDiskFile(std::shared_ptr<uint64_t> left) : left_(std::move(left)) {}
    int32_t Write(const void* buffer, uint32_t count) override {
        // A write that does not fit is refused whole and leaves the budget as it was, so a smaller
        // one may still succeed afterwards. Bytes written again over old ones are charged again.
        if (count > *left_) {
            errno = ENOSPC;
            return -1;
        }
        *left_ -= count;
        return DiskFileIO::Write(buffer, count);
    }

private:
    // Bytes that may still be written through the files sharing this counter.
    std::shared_ptr<uint64_t> left_;
};

// Runs the same backup twice. The first run has room enough and gives the sizes and the reference
// contents; the second gets a budget that runs out in the second file.
TEST_F(BackupJobs, ADiskThatRunsFullEndsWithMessage353AndNoHalfWrittenFile) {
    MakeCard(20);
    for (int slot = 1; slot <= 20; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {320, 240}, 15));
    ASSERT_TRUE(Backup({Record(Slots(1, 20), Base())}));
    const std::vector<uint8_t> complete = ReadFile(Part(0));
    const uint64_t secondSize = fs::file_size(Part(1));
    fs::remove(Part(0));
    fs::remove(Part(1));

    // Room for the first file and half of the second: with sizes of 1000 and 400 bytes it would be
    // 1200.
    auto left = std::make_shared<uint64_t>(complete.size() + secondSize / 2);
    // The lambda holds the counter by shared pointer, so the files it makes share one budget and
    // keep it alive.
    outputFactory = [left] { return std::make_unique<FullDiskFile>(left); };
    ASSERT_TRUE(Backup({Record(Slots(1, 20), Base())}));

    EXPECT_EQ(Code(), JobCode::kDiskFull);
    EXPECT_EQ(outcome.files, std::vector<std::string>{Part(0)});
    // The system's error number must reach the outcome unchanged, although the half-written file
    // is removed after the failed write.
    EXPECT_EQ(outcome.status.osError, ENOSPC);
    EXPECT_EQ(ReadFile(Part(0)), complete) << "the finished output stays";
    EXPECT_FALSE(fs::exists(Part(1))) << "the half-written output is removed";
}

// Each recording lasts two seconds, so a stop at the first step falls in the middle of the first
// one. The file must still be finished and playable, with 30 of the 180 frames expected.
TEST_F(BackupJobs, AStopEndsTheBackupAfterTheCurrentChunkWithAFinishedFile) {
    MakeCard(3);
    for (int slot = 1; slot <= 3; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(2 * slot), 60));
    messages.onMessage = [this](uint32_t id) {
        if (id == UM_JOB_STEP) RequestStop();
    };
    ASSERT_TRUE(Backup({Record({1, 2, 3}, Base())}));
    ExpectEndedWithoutError(BackupStopped{Part(0), 30, 3 * 60});
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 1);
    ExpectPlayable(Part(0), 30);
    const BackupFile out = ReadBackup(Part(0));
    // The sample at frame 30 is kept although frames 0 to 29 are all the file holds: side data is
    // taken for a whole recording, not up to the last frame written.
    EXPECT_EQ(Frames(out.gps), (std::vector<uint16_t>{0, 30})) << "the side data of the recording begun";
    EXPECT_EQ(out.audio.size(), 1u);
}

TEST_F(BackupJobs, RecordingsWithoutAnIndexGiveNoFileWithoutPictures) {
    MakeCard(2);
    mkcard::RecordingSpec cut = SmallRecording(kStart, 30);
    cut.damage.noIndex = true;
    Write(1, cut);
    Write(2, SmallRecording(kStart.plusSeconds(2), 30));
    // Two records in one job. The first gives no file, and the job must go on to the second and
    // end as done; there the recording without an index adds nothing and the other gives its 30
    // frames.
    ASSERT_TRUE(Backup({Record({1}, Base()), Record({1, 2}, dir.File("both"))}));
    ExpectEndedWithoutError();
    EXPECT_FALSE(fs::exists(Part(0))) << "the power-cut recording alone";
    ExpectPlayable(dir.File("both-0.avi"), 30);
}

TEST_F(BackupJobs, AVolumeThatCannotBeOpenedFailsTheJob) {
    MakeCard(1);
    Write(1, SmallRecording(kStart, 15, {320, 240}, 15));
    // Changed after the recording is written, so the card itself is good and opening the volume is
    // what fails.
    volumePath = dir.File("no-such-card");
    ASSERT_TRUE(Backup({Record({1}, Base())}));
    const auto all = messages.Messages();
    // The start is announced before the volume is opened. The failure is then read from the
    // outcome and not from a further message.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, UM_JOB_START);
    EXPECT_EQ(Code(), JobCode::kCardUnreadable);
    EXPECT_NE(outcome.status.Describe().find("no-such-card"), std::string::npos) << outcome.status.Describe();
    EXPECT_FALSE(fs::exists(Part(0)));
}

}  // namespace
