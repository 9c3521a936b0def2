// Repair, delete and unlock on simulator cards: what the card holds
// afterwards, read with the card codec and compared byte by byte with the
// image before the job.
#include "JobsTestSupport.h"

#include "SourceCtx/IndexRebuild.h"
#include "container/KVAVICodec.h"
#include "mkcard/MjpegFrames.h"
#include "mkcard/PcAvi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>

using namespace jobs_test;
namespace fs = std::filesystem;

namespace {

// Base start time. Tests that write several recordings derive the others with plusSeconds, so that
// each has a start of its own; a job tells a recording from a later one in the same slot by that
// time.
constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};

// Reads four bytes, lowest first, so 5A 00 00 00 gives 90. Each byte is widened before its shift,
// and at + 3 must lie inside bytes, as no length is checked here.
uint32_t Le32(const mkcard::Bytes& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

std::string Text4(const mkcard::Bytes& bytes, size_t at) {
    return std::string(bytes.begin() + at, bytes.begin() + at + 4);
}

// Covers how a second with too few video entries is brought up to the frame rate. With 25 entries
// at 30 fps, 5 are missing, so 5 entries spread over the second are written twice; at 20 fps or
// less, or with no entry at all, the list stays as it is.
TEST(FillUpSecond, RepeatsEntriesSpreadOverTheSecond) {
    struct Case {
        size_t video;
        int fps;
        std::vector<uint32_t> repeated;  // source entries (from 1) written twice
    };
    const Case cases[] = {
        {25, 30, {1, 5, 10, 15, 20}},
        {29, 30, {1}},
        {1, 25, {}},   // one entry fills the whole second
        {30, 30, {}},  // nothing missing
        {10, 20, {}},  // 20 frames per second or less: no filling up
        {0, 30, {}},   // no entry to repeat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.video << " entries at " << c.fps);
        std::vector<RepairIndexEntry> entries;
        // The offset carries the entry's own number, so a repeated entry can be recognised
        // afterwards by its value.
        for (uint32_t k = 1; k <= c.video; ++k) entries.push_back({0, 0x10, k, 0});
        const size_t added = FillUpSecond(entries, c.fps);
        // The condition is worked out here independently of FillUpSecond. It also guards the
        // subtraction below: c.fps - c.video is unsigned and would wrap if the second held more
        // entries than the rate.
        const bool fills = c.fps > 20 && c.video > 0 && c.video < static_cast<size_t>(c.fps);
        EXPECT_EQ(added, fills ? c.fps - c.video : 0u);
        EXPECT_EQ(entries.size(), fills ? static_cast<size_t>(c.fps) : c.video);
        std::vector<uint32_t> twice;
        for (size_t k = 1; k < entries.size(); ++k) {
            EXPECT_LE(entries[k - 1].offset, entries[k].offset) << "order kept";
            // A copy stands directly behind its source, so two equal neighbours mark one repeat.
            // For 25 entries at 30 fps this collects 1, 5, 10, 15 and 20.
            if (entries[k].offset == entries[k - 1].offset) twice.push_back(entries[k].offset);
        }
        // One entry filling a second of 25 gives 24 equal neighbours, which the short list in the
        // table does not spell out; the size and order checks above have already covered this
        // case.
        if (c.video == 1 && fills) continue;
        EXPECT_EQ(twice, c.repeated);
        // back() needs a non-empty list, and the case with 0 entries leaves it empty.
        if (!entries.empty()) {
            EXPECT_EQ(entries.back().offset, c.video) << "every entry is used";
        }
    }
}

// Fixture for jobs that change the card in place. ReadIndex and LockByte look at raw bytes of the
// image, while ReadRecording goes through the card reader and codec, so a test can check both what
// was written and what a player makes of it.
class CardEditJobs : public CardJobTest {
protected:
    // The index a recording's slot holds: its head and its entries.
    struct SlotIndex {
        std::string headId;
        uint32_t headSize = 0;
        std::vector<mkcard::IndexEntry> entries;
    };
    // Reads the 16-byte head at the index sector, takes the byte count from its offset 12, then
    // reads that many bytes of entries right behind it. The sector offset is relative to the slot,
    // not to the card.
    SlotIndex ReadIndex(int slot, uint64_t indexSectorOffset) {
        mkcard::ImageFile& image = card->card().image();
        const mkcard::Bytes head = image.read(SlotOffset(slot) + indexSectorOffset, 16);
        SlotIndex index;
        index.headId = Text4(head, 0);
        const uint32_t bytes = Le32(head, 12);
        index.headSize = bytes;
        const mkcard::Bytes data = image.read(SlotOffset(slot) + indexSectorOffset + 16, bytes);
        // Entries are 16 bytes: id, flags, offset, size. A remainder shorter than 16 bytes is
        // ignored, so a head size of 1040 gives 65 entries; tests that care about the remainder
        // compare headSize themselves.
        for (size_t at = 0; at + 16 <= data.size(); at += 16)
            index.entries.push_back({Text4(data, at), Le32(data, at + 4), Le32(data, at + 8), Le32(data, at + 12)});
        return index;
    }

    // The card as the player sees it after the job: each listed recording's
    // vendor header and the frame numbers its pictures show.
    struct Listed {
        VendorHeader header;
        // One number per picture in reading order; UINT32_MAX stands for a picture whose code
        // could not be read.
        std::vector<uint32_t> frames;
        size_t gpsBytes = 0;
    };
    // Opens the card with a new reader on each call, so the result comes from the image as it is
    // now and not from the state the job kept in memory. Returns nothing if the recording cannot
    // be opened or its vendor header does not decode, which is how the delete test sees that a
    // recording is gone.
    std::optional<Listed> ReadRecording(const std::string& name) {
        QDiskSystem reader(card->catalogue());
        EXPECT_EQ(reader.Init(card->image()), 0);
        KVCardAVICodec codec(reader);
        std::optional<Listed> listed;
        if (codec.Open(name, 1) == 0) {
            const std::optional<VendorHeader> header = VendorHeader::Decode(codec.GetHeader());
            if (header) {
                listed.emplace();
                listed->header = *header;
                listed->gpsBytes = codec.GetGPS().size();
                std::unique_ptr<AviVideoFrame> frame;
                while (codec.ReadNextVideo(frame)) {
                    const auto codes = mkcard::readJpegFrameCodes(frame->Data());
                    // An unreadable picture still takes its place in the list, so a comparison
                    // with Sequence fails at that frame instead of the frame silently going
                    // missing.
                    listed->frames.push_back(!codes.empty() && codes[0] ? codes[0]->number : UINT32_MAX);
                }
            }
            codec.Close();
        }
        // The codec was built on this reader, so the reader is reset after the codec has been
        // closed.
        reader.Reset();
        return listed;
    }

    // The frame numbers of an undamaged recording, counted from 0: a count of 3 gives 0, 1, 2.
    std::vector<uint32_t> Sequence(uint32_t count) {
        std::vector<uint32_t> numbers(count);
        for (uint32_t k = 0; k < count; ++k) numbers[k] = k;
        return numbers;
    }

    // Address of a lock byte in the lock map, which starts 8192 bytes into the table and has two
    // bytes per position, the lock being the second. Positions count from 0 but slots from 1, so
    // slot 6 is LockByte(5), at 8192 + 11 from the table address.
    uint64_t LockByte(int tablePosition) { return card->card().tableAddress() + 8192 + 2 * tablePosition + 1; }

    // Holds the records of the latest Run. RunJob is handed this member and not Run's parameter,
    // so the records still exist after Run has returned.
    std::vector<JobRecord> records_;
    bool Run(int kind, std::vector<JobRecord> records) {
        records_ = std::move(records);
        return RunJob(kind, records_);
    }
};

// Writes the same 90 frames twice, whole in slot 2 and without an index in slot 1. The index the
// recorder wrote for the whole one is then the expected result for the rebuilt one, entry by
// entry.
TEST_F(CardEditJobs, RepairRebuildsTheIndexOfAPowerCutRecording) {
    MakeCard(2);
    mkcard::RecordingSpec spec = SmallRecording(kStart, 90);
    const mkcard::RecordingLayout whole = Write(2, spec);
    // Ten seconds earlier, so this three-second recording ends before the one in slot 2 begins.
    spec.start = kStart.plusSeconds(-10);
    spec.damage.noIndex = true;
    const mkcard::RecordingLayout cut = Write(1, spec);
    ASSERT_EQ(ReadRecording("PICT0001")->header.damage, 1) << "listed as damaged before";

    ASSERT_TRUE(Run(AVI_EVENT_REPAIR_BY_GROUP, {Record({1}, dir.File("x"))}));
    const auto all = messages.Messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, UM_JOB_STEP) << "posted at the start";
    EXPECT_EQ(all[1].id, UM_JOB_STEP) << "posted after the recording";
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    EXPECT_EQ(outcome.changed, 1);
    const std::vector<DirFileEntry> list = ctx->JobList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ReadLe32(list[0].bytes, 28), 90u) << "the in-memory entry takes the new frame count";

    const SlotIndex index = ReadIndex(1, cut.indexSectorOffset);
    EXPECT_EQ(index.headId, "JUNK") << "the movie list ends as the recorder ends it";
    // Must stop the test on a mismatch, because the loop below uses one position for both lists.
    ASSERT_EQ(index.entries.size(), whole.index.size());
    for (size_t k = 0; k < index.entries.size(); ++k) {
        EXPECT_EQ(index.entries[k].id, whole.index[k].id) << k;
        EXPECT_EQ(index.entries[k].flags, 0x10u) << k;
        // Offsets can be compared across slots because they do not depend on where on the card the
        // slot lies.
        EXPECT_EQ(index.entries[k].offset, whole.index[k].offset) << k;
        EXPECT_EQ(index.entries[k].size, whole.index[k].size) << k;
    }
    const mkcard::Bytes header = card->card().image().read(SlotOffset(1), 512);
    EXPECT_EQ(Le32(header, 48), 90u) << "the frames indexed, as the recorder counts them";
    EXPECT_EQ(Le32(header, 140), 90u);
    // 90 frames are 3 seconds, and 3 times 32 is 96.
    EXPECT_EQ(Le32(header, 408), 96u) << "32 blocks per second";

    const std::optional<Listed> repaired = ReadRecording("PICT0001");
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->header.damage, 0) << "listed as undamaged";
    EXPECT_EQ(repaired->frames, Sequence(90)) << "every frame reads";
    EXPECT_EQ(repaired->gpsBytes, 0u) << "the GPS block is cleared";
    EXPECT_EQ(ReadRecording("PICT0002")->frames, Sequence(90)) << "the other recording is untouched";

    const std::string slotFile = dir.File("slot1.avi");
    // The file ends right after the last index entry: the sector offset, 16 bytes of head and the
    // entries. The rest of the slot is not part of the recording and is left out.
    const uint64_t used = cut.indexSectorOffset + 16 + index.headSize;
    // The temporary image file is destroyed at the end of this statement, before ffmpeg and
    // ffprobe open the path. They check the result with a reader that shares no code with the card
    // codec.
    mkcard::ImageFile::create(slotFile, used).write(0, card->card().image().read(SlotOffset(1), used));
    EXPECT_EQ(FfmpegDecodeErrors(slotFile), "");
    EXPECT_EQ(FfprobeFrameCount(slotFile), 90);
}

// A stop requested while the first of three recordings is repaired ends the
// job before the second: the first is fully repaired, the others stay
// byte for byte as they were, and the job ends without "Repair complete".
TEST_F(CardEditJobs, RepairStoppedBetweenRecordingsLeavesTheOthersAsTheyWere) {
    MakeCard(3);
    mkcard::RecordingSpec spec = SmallRecording(kStart, 45, {160, 120}, 15);
    spec.damage.noIndex = true;
    for (int slot = 1; slot <= 3; ++slot) {
        // 45 frames at 15 fps last 3 seconds, so the recordings follow one another without
        // overlap.
        spec.start = kStart.plusSeconds(3 * slot);
        Write(slot, spec);
    }
    const ImageRegions before = SnapshotRegions(card->card().image());
    // The first step comes at the start, the second after the first
    // recording: the stop request arrives with it, on the job's own thread.
    int steps = 0;
    messages.onMessage = [&](uint32_t id) {
        // The && leaves other messages uncounted, and the test for exactly 2 makes the request
        // once.
        if (id == UM_JOB_STEP && ++steps == 2) RequestStop();
    };
    ASSERT_TRUE(Run(AVI_EVENT_REPAIR_BY_GROUP,
                    {Record({1}, dir.File("x")), Record({2}, dir.File("x")), Record({3}, dir.File("x"))}));
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 2);
    EXPECT_EQ(Code(), JobCode::kStopped);
    EXPECT_EQ(outcome.changed, 1) << "the recording repaired before the stop";

    EXPECT_EQ(ReadRecording("PICT0001")->header.damage, 0) << "fully repaired";
    // Changed ranges are half-open, so a range that ends exactly at the start of slot 2 still
    // belongs to slot 1. Checking every range on the card also shows that the tables outside the
    // slot were left alone.
    for (const auto& [first, last] : ChangedRanges(before, SnapshotRegions(card->card().image()))) {
        EXPECT_GE(first, SlotOffset(1));
        EXPECT_LE(last, SlotOffset(2)) << "nothing of the second and third recording changed";
    }
    for (const char* name : {"PICT0002", "PICT0003"}) EXPECT_EQ(ReadRecording(name)->header.damage, 1) << name;
}

// 59 frames: a first second with 25 instead of 30, a full second, and 4 frames with no audio chunk
// after them. The repair fills the first to 30, leaves the second as it is and drops the last of
// the 4.
TEST_F(CardEditJobs, RepairFillsUpAShortSecondAndDropsATrailingFrame) {
    MakeCard(1);
    mkcard::RecordingSpec spec = SmallRecording(kStart, 25 + 30 + 4);
    spec.damage.noIndex = true;
    spec.damage.shortSecond = 0;
    spec.damage.shortSecondFrames = 25;
    const mkcard::RecordingLayout cut = Write(1, spec);
    const ImageRegions before = SnapshotRegions(card->card().image());

    ASSERT_TRUE(Run(AVI_EVENT_REPAIR_BY_GROUP, {Record({1}, dir.File("x"))}));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    const SlotIndex index = ReadIndex(1, cut.indexSectorOffset);
    // A filled second is 30 video entries and 1 audio entry, so the total is 31 + 31 + 3 = 65, or
    // 1040 bytes.
    ASSERT_EQ(index.entries.size(), 31u + 31u + 3u) << "31 entries per second, 3 of the 4 trailing frames";
    EXPECT_EQ(index.headSize, index.entries.size() * 16);
    std::vector<uint32_t> repeatedAt;
    // Looks at the 30 video entries of the first second; position 30 is its audio entry. Each
    // earlier copy shifts the later ones by one: entry 5 stands at position 5 and its copy at 6,
    // entry 10 at 11 and its copy at 12.
    for (size_t k = 1; k < 30; ++k)
        if (index.entries[k].offset == index.entries[k - 1].offset) repeatedAt.push_back(static_cast<uint32_t>(k));
    EXPECT_EQ(repeatedAt, (std::vector<uint32_t>{1, 6, 12, 18, 24})) << "entries 1, 5, 10, 15 and 20 twice";
    EXPECT_EQ(index.entries[30].id, "01wb");
    EXPECT_EQ(index.entries[61].id, "01wb");
    const mkcard::Bytes header = card->card().image().read(SlotOffset(1), 512);
    // The header counts video entries including the 5 copies, but not the 2 audio entries: 63 of
    // the 65.
    EXPECT_EQ(Le32(header, 48), 25u + 5 + 30 + 3);

    // Written: the header's counts, the index sectors, the cleared G-sensor
    // and GPS blocks; the IQ block and the movie data stay.
    const uint64_t slot = SlotOffset(1);
    for (const auto& [first, last] : ChangedRanges(before, SnapshotRegions(card->card().image()))) {
        const bool inHeader = first >= slot && last <= slot + 512;
        // The head and 65 entries take 16 + 1040 = 1056 bytes, which reach into a third sector.
        const bool inIndex = first >= slot + cut.indexSectorOffset && last <= slot + cut.indexSectorOffset + 3 * 512;
        // The last 64 KiB of the slot, which is 0x8000000 bytes long.
        const bool inSideBlocks = first >= slot + 0x7FF0000 && last <= slot + 0x8000000;
        EXPECT_TRUE(inHeader || inIndex || inSideBlocks) << std::hex << first << "-" << last;
    }
}

// At 70 fps the first second has more video frames than the repair can hold while it waits for the
// audio chunk. It stops collecting at 63, drops the last and indexes 62 video entries with no
// audio. The job still ends as done, with a shorter recording.
TEST_F(CardEditJobs, RepairStopsARecordingWhoseSecondOverflowsThePendingRoom) {
    MakeCard(1);
    mkcard::RecordingSpec spec = SmallRecording(kStart, 140, {160, 120}, 70);
    spec.damage.noIndex = true;
    const mkcard::RecordingLayout cut = Write(1, spec);
    const ImageRegions before = SnapshotRegions(card->card().image());

    ASSERT_TRUE(Run(AVI_EVENT_REPAIR_BY_GROUP, {Record({1}, dir.File("x"))}));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    const SlotIndex index = ReadIndex(1, cut.indexSectorOffset);
    EXPECT_EQ(index.entries.size(), 62u) << "63 video entries kept, the last dropped";
    EXPECT_EQ(Le32(card->card().image().read(SlotOffset(1), 512), 48), 62u);
    const uint64_t slot = SlotOffset(1);
    for (const auto& [first, last] : ChangedRanges(before, SnapshotRegions(card->card().image()))) {
        // 62 entries and the head take 16 + 992 = 1008 bytes, so two sectors are enough.
        const bool inIndex = first >= slot + cut.indexSectorOffset && last <= slot + cut.indexSectorOffset + 2 * 512;
        EXPECT_TRUE(first < slot + 512 || inIndex || first >= slot + 0x7FF0000) << std::hex << first << "-" << last;
    }
}

// The group's first recording is locked, so the delete clears the lock of each member, whatever
// value it holds, and then the 512 header bytes of each slot. The movie data stays on the card;
// without its header a recording is no longer listed.
TEST_F(CardEditJobs, DeleteClearsTheGroupsLocksAndHeaders) {
    MakeCard(8);
    for (int slot = 1; slot <= 8; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {160, 120}, 15));
    card->card().setLock(6, 0x08);
    card->card().setLock(7, 0x02);
    card->card().setLock(8, 0x08);
    // Slot 2 is not in the group. Its lock shows that the job clears single lock bytes and not the
    // whole map.
    card->card().setLock(2, 0x08);
    mkcard::ImageFile& image = card->card().image();
    const ImageRegions before = SnapshotRegions(image);

    ASSERT_TRUE(Run(AVI_EVENT_DELETE_BY_GROUP, {Record({6, 7, 8}, dir.File("x"))}));
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 3);
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();

    ExpectChangesExactlyIn(ChangedRanges(before, SnapshotRegions(image)), {{LockByte(5), LockByte(5) + 1},
                                                                           {LockByte(6), LockByte(6) + 1},
                                                                           {LockByte(7), LockByte(7) + 1},
                                                                           {SlotOffset(6), SlotOffset(6) + 512},
                                                                           {SlotOffset(7), SlotOffset(7) + 512},
                                                                           {SlotOffset(8), SlotOffset(8) + 512}});
    for (int slot = 6; slot <= 8; ++slot) {
        EXPECT_EQ(image.read(SlotOffset(slot), 512), mkcard::Bytes(512, 0)) << slot;
        EXPECT_FALSE(ReadRecording("PICT000" + std::to_string(slot))) << "no longer listed";
    }
    EXPECT_EQ(image.read(LockByte(1), 1)[0], 0x08) << "another group's lock stays";
    EXPECT_TRUE(ReadRecording("PICT0005"));
}

// Whether locks are cleared is decided by the first recording of the group alone. Slot 1 is not
// locked, so the lock of slot 2 stays although its header is erased.
TEST_F(CardEditJobs, DeleteKeepsTheLocksOfAGroupWhoseFirstRecordingIsNotLocked) {
    MakeCard(3);
    for (int slot = 1; slot <= 3; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {160, 120}, 15));
    card->card().setLock(2, 0x08);
    const ImageRegions before = SnapshotRegions(card->card().image());

    ASSERT_TRUE(Run(AVI_EVENT_DELETE_BY_GROUP, {Record({1, 2}, dir.File("x"))}));
    ExpectChangesExactlyIn(ChangedRanges(before, SnapshotRegions(card->card().image())),
                           {{SlotOffset(1), SlotOffset(1) + 512}, {SlotOffset(2), SlotOffset(2) + 512}});
    EXPECT_EQ(card->card().image().read(LockByte(1), 1)[0], 0x08);
}

TEST_F(CardEditJobs, UnlockClearsTheLocksOfGroupsThatStartLocked) {
    MakeCard(4);
    for (int slot = 1; slot <= 4; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {160, 120}, 15));
    // The last argument fills the first byte of the pair in the lock map, so the test can see that
    // unlocking leaves that byte alone.
    card->card().setLock(1, 0x08, 0x55);
    card->card().setLock(2, 0x02);
    // Slot 4 is locked but stands second in its group, behind the unlocked slot 3, so its lock
    // must survive the job.
    card->card().setLock(4, 0x0A);
    const ImageRegions before = SnapshotRegions(card->card().image());

    // The first group starts locked; the second one's first recording is not.
    ASSERT_TRUE(Run(AVI_EVENT_UNLOCK_BY_GROUP, {Record({1, 2}, dir.File("x")), Record({3, 4}, dir.File("y"))}));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    const auto changed = ChangedRanges(before, SnapshotRegions(card->card().image()));
    // Compares the changes of the whole card, so a write to a header or to the second group's
    // locks would fail here too.
    EXPECT_EQ(changed, (std::vector<std::pair<uint64_t, uint64_t>>{{LockByte(0), LockByte(0) + 1},
                                                                   {LockByte(1), LockByte(1) + 1}}));
    EXPECT_EQ(card->card().image().read(LockByte(0) - 1, 1)[0], 0x55) << "lock-map byte 0 stays";
}

TEST_F(CardEditJobs, OnAUsedCardDeleteAndUnlockChangeExactlyTheChosenRecordings) {
    // Group numbers count from 1. The auto return type makes the lambda return a copy, which does
    // not depend on the list it was taken from.
    auto group = [](int number) { return orb_test::UsedCardGroups()[static_cast<size_t>(number - 1)]; };
    auto header = [this](int slot) { return std::pair{SlotOffset(slot), SlotOffset(slot) + 512}; };
    // Takes a slot number and converts it to the table position LockByte expects.
    auto lock = [this](int slot) { return std::pair{LockByte(slot - 1), LockByte(slot - 1) + 1}; };
    struct Step {
        const char* what;
        int kind;
        int group;
        std::vector<std::pair<uint64_t, uint64_t>> changes;
    };
    // Step by step on one card; the unlock of the wrapping group on a card of its own.
    for (bool wrapUnlock : {false, true}) {
        // Drops the job context of the previous pass before MakeCard sets up the next card.
        ctx.reset();
        MakeCard(orb_test::kUsedCardSlots);
        orb_test::WriteUsedCard(card->card());
        // Group 2 occupies slots 7, 8 and 1, running past the end of the table back to its start.
        // Its delete and its unlock need separate cards, because the delete has already cleared
        // the locks the unlock is meant to clear.
        const std::vector<Step> steps =
            wrapUnlock
                ? std::vector<Step>{{"unlock of the group wrapping round the table",
                                     AVI_EVENT_UNLOCK_BY_GROUP,
                                     2,
                                     {lock(7), lock(8), lock(1)}}}
                : std::vector<Step>{
                      {"delete of the drive that reuses a group number", AVI_EVENT_DELETE_BY_GROUP, 3, {header(3)}},
                      {"delete of the locked group wrapping round the table",
                       AVI_EVENT_DELETE_BY_GROUP,
                       2,
                       {lock(7), lock(8), lock(1), header(7), header(8), header(1)}},
                      {"unlock of the locked neighbour", AVI_EVENT_UNLOCK_BY_GROUP, 4, {lock(2)}},
                  };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            mkcard::ImageFile& image = card->card().image();
            // Taken anew for each step, so the expected changes are those of this step and not the
            // sum since the card was written.
            const ImageRegions before = SnapshotRegions(image);
            ASSERT_TRUE(Run(step.kind, {Record(group(step.group), dir.File("x"))}));
            ASSERT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
            EXPECT_EQ(outcome.changed, static_cast<int>(group(step.group).size()))
                << "the recordings changed";
            ExpectChangesExactlyIn(ChangedRanges(before, SnapshotRegions(image)), step.changes);
        }
    }
    // This is the card of the second pass, where just group 2 was unlocked. In the first pass the
    // last step had cleared this lock.
    EXPECT_EQ(card->card().image().read(LockByte(1), 1)[0], 0x02) << "the locked neighbour keeps its lock";
}

TEST_F(CardEditJobs, OnAUsedCardRepairChangesOnlyTheChosenRecording) {
    MakeCard(orb_test::kUsedCardSlots);
    orb_test::WriteUsedCard(card->card());
    const ImageRegions before = SnapshotRegions(card->card().image());
    ASSERT_TRUE(Run(AVI_EVENT_REPAIR_BY_GROUP, {Record({5}, dir.File("x"))}));
    ASSERT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    EXPECT_EQ(outcome.changed, 1);
    // Allows the whole 128 MiB of slot 5 and nothing outside it; which parts of a slot a repair
    // writes is checked in the short-second test.
    ExpectChangesExactlyIn(ChangedRanges(before, SnapshotRegions(card->card().image())),
                           {{SlotOffset(5), SlotOffset(5) + 0x8000000}});
    const std::optional<Listed> repaired = ReadRecording("PICT0005");
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->header.damage, 0);
}

// The cases run one after another on the same card and their changes add up, so each one names
// slots that no earlier case has touched.
TEST_F(CardEditJobs, AJobRefusesWhenTheCardChangedUnderItAndWritesNothing) {
    MakeCard(orb_test::kUsedCardSlots);
    orb_test::WriteUsedCard(card->card());
    struct Case {
        const char* what;
        int kind;
        std::vector<int> slots;
        std::function<void()> change;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"the recorder recorded over a chosen slot",
         AVI_EVENT_DELETE_BY_GROUP,
         {3},
         [&] {
             Write(3, SmallRecording({2024, 5, 17, 12, 0, 0}, 15, {160, 120}, 15));
         },
         "The card changed since the recordings were listed: PICT0003 is no longer the recording of 2024/05/17 "
         "11:00:00. Nothing was written"},
        {"a chosen recording was deleted",
         AVI_EVENT_UNLOCK_BY_GROUP,
         {7, 8, 1},
         [&] { card->card().zeroHeader(8); },
         "PICT0008 is no longer the recording of 2024/05/17 09:00:02"},
        {"a record that names nothing", AVI_EVENT_DELETE_BY_GROUP, {}, [] {}, "The job names no recording"},
        {"a backup of a recording that is gone",
         AVI_EVENT_RECORD_BY_GROUP,
         {4, 6},
         [&] { card->card().zeroHeader(6); },
         "PICT0006 is no longer the recording of 2024/05/17 10:00:02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built before the change, so the record still carries the start times that were listed;
        // built afterwards it would match the new card and the job would not refuse.
        std::vector<JobRecord> records{Record(c.slots, dir.File("out"))};
        c.change();
        // Taken after the change, so a difference found below can come only from the job itself.
        const ImageRegions before = SnapshotRegions(card->card().image());
        ASSERT_TRUE(Run(c.kind, records));
        EXPECT_EQ(Code(), c.slots.empty() ? JobCode::kNothingChosen : JobCode::kSourceChanged);
        EXPECT_NE(outcome.status.detail.find(c.says), std::string::npos) << outcome.status.detail;
        EXPECT_TRUE(ChangedRanges(before, SnapshotRegions(card->card().image())).empty());
        // A refused backup must not leave an output file behind either.
        EXPECT_FALSE(fs::exists(dir.File("out-0.avi")));
    }
}

TEST_F(CardEditJobs, NothingIsWrittenToACardThatIsMounted) {
    MakeCard(2);
    for (int slot = 1; slot <= 2; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(slot), 15, {160, 120}, 15));
    // Makes the group start locked, so that the delete has locks to clear before it reaches the
    // headers.
    card->card().setLock(1, 0x08);
    const ImageRegions before = SnapshotRegions(card->card().image());
    card->MountThroughLoopDevice();

    // The lock map is written first: its refused write is the one outcome
    // of the job, which deletes nothing after it.
    ASSERT_TRUE(Run(AVI_EVENT_DELETE_BY_GROUP, {Record({1, 2}, dir.File("x"))}));
    EXPECT_EQ(Code(), JobCode::kCardWriteFailed);
    EXPECT_NE(outcome.status.Describe().find("/media/card"), std::string::npos) << outcome.status.Describe();
    EXPECT_EQ(outcome.changed, 0);
    // A delete posts its steps as recordings are done, so none arrives when the lock map already
    // fails; a repair also posts one at the start.
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 0);
    EXPECT_TRUE(ChangedRanges(before, SnapshotRegions(card->card().image())).empty());
}

// In a folder the lock is a missing owner write permission. Unlocking adds that one bit, so 0444
// becomes 0644 and 0550 becomes 0750, while 0640 already has it and does not count as changed.
TEST_F(CardEditJobs, UnlockOnAFolderGivesBackTheOwnersWritePermission) {
    MakeCard(1);
    struct {
        std::vector<std::string> files;
    } folder;
    mkcard::MediaSource media;
    const fs::perms modes[] = {fs::perms(0444), fs::perms(0444), fs::perms(0550), fs::perms(0640)};
    JobRecord record;
    ASSERT_TRUE(record.SetPath(dir.File("x")));
    for (size_t k = 0; k < 4; ++k) {
        folder.files.push_back(dir.File("REC" + std::to_string(k) + ".avi"));
        mkcard::PcAviSpec spec;
        spec.recording = SmallRecording(kStart.plusSeconds(static_cast<int>(k)), 15, {160, 120}, 15);
        mkcard::writePcAvi(folder.files.back(), spec, media);
        fs::permissions(folder.files.back(), modes[k]);
        // File 0 is left out of the record, so recordings[0] is file 1, and file 0 shows that a
        // read-only file nobody chose stays read-only.
        if (k > 0)
            record.recordings.push_back({0, folder.files.back(), RecordTime::Decode(spec.recording.start.bytes())});
    }
    // Switches the fixture from the card to a folder as the job's source; both fields must be set
    // before Run.
    files = true;
    listed = FileRecordings(folder.files);
    ASSERT_TRUE(Run(AVI_EVENT_UNLOCK_BY_GROUP, {record}));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    EXPECT_EQ(outcome.changed, 2) << "two files were read-only";
    auto mode = [&](size_t k) { return fs::status(folder.files[k]).permissions(); };
    EXPECT_EQ(mode(0), fs::perms(0444)) << "not chosen";
    EXPECT_EQ(mode(1), fs::perms(0644));
    EXPECT_EQ(mode(2), fs::perms(0750)) << "other permissions stay";
    EXPECT_EQ(mode(3), fs::perms(0640));

    // A chosen file that is another recording now: nothing changes.
    fs::permissions(folder.files[1], fs::perms(0444));
    // The file is unchanged, but the record now names a start one second later, so the two no
    // longer match. File 1 was made read-only again above, so an unlock carried out in spite of
    // this would show in its mode.
    record.recordings[0].start.second += 1;
    ASSERT_TRUE(Run(AVI_EVENT_UNLOCK_BY_GROUP, {record}));
    ASSERT_EQ(Code(), JobCode::kSourceChanged);
    EXPECT_NE(outcome.status.detail.find(folder.files[1] + " is no longer the recording of"), std::string::npos)
        << outcome.status.detail;
    EXPECT_EQ(mode(1), fs::perms(0444));
}

}  // namespace
