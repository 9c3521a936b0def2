// Recordings in their slots byte by byte: the fixed header offsets, chunks on
// the sector grid, the index behind the movie list, the side blocks, and the
// damage the recorder can leave behind.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace mkcard::test {
namespace {

// Writes recordings into slots of a card image and compares the bytes read back with fixed
// offsets, with the media source's own chunks and with the returned layout. The fixture gives each
// test a fresh card; a test fills a RecordingSpec, calls writeRecording, then reads raw bytes with
// slotBytes or the index with readIndex. Index offsets count from the "movi" id at slot byte 508,
// so a chunk lies at 508 + offset, and a first offset of 4 gives byte 512.
struct SlotIndex {
    uint32_t movieListSize = 0;
    bool present = false;
    std::vector<IndexEntry> entries;
};

// Reads the index the way the card readers do: L at 504, "idx1" at L + 508.
SlotIndex readIndex(Card& card, int slot) {
    SlotIndex out;
    const uint64_t base = card.slotOffset(slot);
    out.movieListSize = get32(card.image().read(base, 512), 504);
    // The read starts at L + 500, normally the start of a sector, so the 8 bytes of a JUNK header
    // come first, "idx1" is at 8 and its size at 12.
    const Bytes head = card.image().read(base + out.movieListSize + 500, 16);
    if (std::string(head.begin() + 8, head.begin() + 12) != "idx1") return out;
    out.present = true;
    const uint32_t n = get32(head, 12);
    const Bytes raw = card.image().read(base + out.movieListSize + 516, n);
    for (size_t at = 0; at + 16 <= raw.size(); at += 16)
        out.entries.push_back(
            {std::string(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + 4)),
             get32(raw, at + 4), get32(raw, at + 8), get32(raw, at + 12)});
    return out;
}

// Returns positions and not entries: element f is where frame f stands in the index, which differs
// from f once audio entries come in between.
std::vector<size_t> videoEntries(const SlotIndex& index) {
    std::vector<size_t> out;
    for (size_t i = 0; i < index.entries.size(); ++i)
        if (index.entries[i].id == "00dc") out.push_back(i);
    return out;
}

class RecordingLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { m_card = std::make_unique<Card>(Card::create(m_dir.File("card.img"), 8)); }
    Card& card() { return *m_card; }
    Bytes slotBytes(int slot, uint64_t at, size_t n) { return m_card->image().read(m_card->slotOffset(slot) + at, n); }

    // Declared before m_card so that it is destroyed after it and the image's directory outlives
    // the card.
    ScratchDir m_dir;
    std::unique_ptr<Card> m_card;
};

TEST_F(RecordingLayoutTest, HeaderFieldsAtTheirFixedOffsets) {
    RecordingSpec spec;
    spec.start = {2024, 12, 31, 23, 59, 58};
    spec.frames = 75;
    spec.fps = 25;
    spec.size = {1280, 720};
    spec.group = 7;
    spec.gsensorSensitivity = {3, 4, 5};
    const RecordingLayout layout = card().writeRecording(2, spec);
    const Bytes h = slotBytes(2, 0, 512);

    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(get32(h, 4), layout.riffSize);
    EXPECT_EQ(get32(h, 48), 75u);
    EXPECT_EQ(get32(h, 64), 1280u);
    EXPECT_EQ(get32(h, 68), 720u);
    EXPECT_EQ(h[132], 25);
    EXPECT_EQ(get32(h, 140), 75u);  // video stream length
    // Year less 2000, then month, day, hour, minute and second; byte 316 is passed over before the
    // sensitivities.
    EXPECT_EQ(Bytes(h.begin() + 310, h.begin() + 316), (Bytes{24, 12, 31, 23, 59, 58}));
    EXPECT_EQ(Bytes(h.begin() + 317, h.begin() + 320), (Bytes{3, 4, 5}));
    EXPECT_EQ(h[321], 7);
    EXPECT_EQ(get32(h, 408), 3u * 32u);  // audio stream length in blocks
    EXPECT_EQ(get16(h, 440), 0x11u);     // IMA ADPCM
    EXPECT_EQ(get32(h, 444), 16160u);
    EXPECT_EQ(get16(h, 452), 256u);
    // A 256-byte block has a 4-byte header carrying one sample and 252 bytes of two samples each:
    // 1 + 504 = 505. The 32 blocks of a second give 32 * 505 = 16160 samples in 8192 bytes.
    EXPECT_EQ(get16(h, 458), 505u);
    EXPECT_EQ(std::string(h.begin() + 500, h.begin() + 504), "LIST");
    EXPECT_EQ(get32(h, 504), kRecorderMovieListSize);
    EXPECT_EQ(std::string(h.begin() + 508, h.begin() + 512), "movi");
    EXPECT_EQ((kRecorderMovieListSize + 500) % 512, 0u);

    const SlotIndex index = readIndex(card(), 2);
    ASSERT_TRUE(index.present);
    EXPECT_EQ(index.entries.size(), 78u);
    // Index data begins at L + 516 and the RIFF size leaves out its own 8 bytes, hence L + 508
    // plus 16 for each of 75 pictures and 3 audio chunks.
    EXPECT_EQ(layout.riffSize, kRecorderMovieListSize + 508 + 78 * 16);
    // The size in MiB the card codec derives from the entry before the last.
    const IndexEntry& e = index.entries[index.entries.size() - 2];
    // Integer division compares whole MiB, so small differences in padding between the two sides
    // matter only at a MiB boundary.
    EXPECT_EQ((e.offset + e.size + 66048) / 1048576, (layout.movieDataEnd + 66048 - 512 - 8 - 8192 - 8) / 1048576);
}

TEST_F(RecordingLayoutTest, ChunksLieOnTheSectorGridWithAudioAfterEverySecond) {
    RecordingSpec spec;
    spec.frames = 50;
    spec.fps = 15;
    spec.size = {1440, 240};
    card().writeRecording(1, spec);
    const SlotIndex index = readIndex(card(), 1);
    ASSERT_TRUE(index.present);
    ASSERT_EQ(index.entries.size(), 53u);  // 50 frames + 3 whole seconds of audio

    int video = 0;
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const IndexEntry& e = index.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.flags, 0x10u);
        EXPECT_EQ((508 + e.offset) % 512, 0u);
        const Bytes chunk = slotBytes(1, 508 + e.offset, 8 + e.size);
        EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), e.id);
        EXPECT_EQ(get32(chunk, 4), e.size);
        // With 15 pictures and one audio chunk to a second, audio stands at 15, 31 and 47, and i /
        // 16 below gives seconds 0, 1 and 2. The five pictures after that get no audio.
        const bool audioDue = (i + 1) % 16 == 0;
        if (audioDue) {
            EXPECT_EQ(e.id, "01wb");
            EXPECT_EQ(e.size, 8192u);
            EXPECT_EQ(Bytes(chunk.begin() + 8, chunk.end()),
                      card().media().toneChunk(spec.toneHz, spec.toneAmplitude, static_cast<int>(i / 16)));
            continue;
        }
        ASSERT_EQ(e.id, "00dc");
        EXPECT_EQ(e.size % 8, 0u);
        const Bytes& jpeg = card().media().frame(spec.size, static_cast<uint32_t>(video));
        // The chunk size itself is rounded up to 8, so it covers the padding behind the JPEG; the
        // comparison below therefore stops at jpeg.end().
        EXPECT_EQ(e.size, roundUp(jpeg.size(), 8));
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), chunk.begin() + 8));
        const auto codes = readJpegFrameCodes(std::span(chunk).subspan(8));
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0], (FrameIdentity{static_cast<uint32_t>(video), 1}));
        EXPECT_EQ(codes[1], (FrameIdentity{static_cast<uint32_t>(video), 2}));
        ++video;
    }
    EXPECT_EQ(index.entries[0].offset, 4u);
    const Bytes indexSector = slotBytes(1, index.movieListSize + 500, 16);
    EXPECT_EQ(std::string(indexSector.begin(), indexSector.begin() + 4), "JUNK");
    EXPECT_EQ(get32(indexSector, 4), 0u);
    EXPECT_EQ(get32(indexSector, 12), 53u * 16u);
}

TEST_F(RecordingLayoutTest, SideBlocksAtTheEndOfTheSlot) {
    RecordingSpec spec;
    spec.frames = 90;
    spec.fps = 30;
    spec.gps = gpsSamplesAlong(Route::cityDrive(), 0, spec.start, 30, 3, {GpsStatus::A, GpsStatus::V});
    spec.gsensor = gsensorSamples(GSensorTrace{}, 0, 30, 90);
    spec.iq = iqRecords(30, 90);
    card().writeRecording(3, spec);

    const Bytes gps = slotBytes(3, 0x7FF8000, 8 + 96);
    EXPECT_EQ(std::string(gps.begin(), gps.begin() + 4), "KVGI");
    EXPECT_EQ(get32(gps, 4), 96u);
    EXPECT_EQ(get16(gps, 8 + 32), 30u);  // frame of the second sample
    EXPECT_EQ(gps[8 + 32 + 2], 'V');
    const Bytes gs = slotBytes(3, 0x7FF0000, 8 + 240);
    EXPECT_EQ(std::string(gs.begin(), gs.begin() + 4), "KVGS");
    // Samples are 8 bytes, with the frame number at 0 and a signed z at 6. Three seconds at 10
    // samples make 30, spaced 30 / 10 = 3 frames apart.
    EXPECT_EQ(get32(gs, 4), 30u * 8u);
    EXPECT_EQ(get16(gs, 8 + 8), 3u);                         // 10 samples per second at 30 fps
    EXPECT_EQ(static_cast<int16_t>(get16(gs, 8 + 6)), 512);  // z of sample 0: 1 g
    // This header is 12 bytes, one field longer than the other two, so records start at 12. The
    // size of 72 counts three 24-byte records and not the head value.
    const Bytes iq = slotBytes(3, 0x7FE8000, 12 + 72);
    EXPECT_EQ(std::string(iq.begin(), iq.begin() + 4), "KVIQ");
    EXPECT_EQ(get32(iq, 4), 72u);
    EXPECT_EQ(get32(iq, 8), spec.iqHeadValue);
    EXPECT_EQ(get16(iq, 12 + 24), 30u);

    // A recording without side data leaves the places empty.
    RecordingSpec bare;
    card().writeRecording(4, bare);
    EXPECT_EQ(slotBytes(4, 0x7FE8000, 0x18000), Bytes(0x18000, 0));
}

TEST_F(RecordingLayoutTest, PowerCutLeavesNoIndexAndNoCounts) {
    RecordingSpec spec;
    spec.frames = 45;
    spec.fps = 15;
    spec.damage.noIndex = true;
    const RecordingLayout layout = card().writeRecording(1, spec);
    const Bytes h = slotBytes(1, 0, 512);
    EXPECT_EQ(get32(h, 48), 0u);
    EXPECT_EQ(get32(h, 140), 0u);
    EXPECT_EQ(get32(h, 408), 0u);
    EXPECT_EQ(get32(h, 44), 0u);
    EXPECT_EQ(get32(h, 504), kRecorderMovieListSize);
    EXPECT_FALSE(readIndex(card(), 1).present);
    EXPECT_EQ(slotBytes(1, kRecorderMovieListSize + 500, 512), Bytes(512, 0));
    // The chunks are all there for a repair to walk.
    const Bytes first = slotBytes(1, 512, 4);
    EXPECT_EQ(std::string(first.begin(), first.end()), "00dc");
    // A lower bound: 45 pictures, each starting on a sector of its own.
    EXPECT_GT(layout.movieDataEnd, 45u * 512u);
}

TEST_F(RecordingLayoutTest, DamagedIndexes) {
    RecordingSpec base;
    base.frames = 60;
    base.fps = 30;

    RecordingSpec cut = base;
    cut.damage.movieListCutAtFrame = 40;
    card().writeRecording(1, cut);
    const SlotIndex cutIndex = readIndex(card(), 1);
    ASSERT_TRUE(cutIndex.present);
    const auto cutVideo = videoEntries(cutIndex);
    ASSERT_EQ(cutVideo.size(), 60u);
    // The index begins in the sector where entry 40 points, yet still lists 60 pictures, so
    // entries from 40 on point into the index or behind it.
    EXPECT_EQ(cutIndex.movieListSize + 500, 508 + cutIndex.entries[cutVideo[40]].offset);
    for (size_t f = 0; f < 60; ++f) {
        const IndexEntry& e = cutIndex.entries[cutVideo[f]];
        // Entry 40 has offset L - 8, so a picture of more than 4 bytes passes the limit of L - 4;
        // picture 39 with its header must end by L - 8 and stays under it.
        EXPECT_EQ(e.offset + e.size > cutIndex.movieListSize - 4, f >= 40) << f;
    }

    RecordingSpec misaligned = base;
    misaligned.damage.misalignedFrame = 5;
    card().writeRecording(2, misaligned);
    const SlotIndex misIndex = readIndex(card(), 2);
    const auto misVideo = videoEntries(misIndex);
    for (size_t f = 0; f < misVideo.size(); ++f) {
        const IndexEntry& e = misIndex.entries[misVideo[f]];
        EXPECT_EQ((508 + e.offset) % 512, f == 5 ? 16u : 0u) << f;
    }
    const IndexEntry& off = misIndex.entries[misVideo[5]];
    const Bytes offChunk = slotBytes(2, 508 + off.offset, 8 + off.size);
    EXPECT_EQ(std::string(offChunk.begin(), offChunk.begin() + 4), "00dc");
    EXPECT_EQ(readJpegFrameCodes(std::span(offChunk).subspan(8))[0], (FrameIdentity{5, 1}));

    RecordingSpec duplicate = base;
    duplicate.damage.duplicateFrame = 5;
    card().writeRecording(3, duplicate);
    const SlotIndex dupIndex = readIndex(card(), 3);
    const auto dupVideo = videoEntries(dupIndex);
    ASSERT_EQ(dupVideo.size(), 60u);
    // Entry 5 repeats the place of entry 4, so frame 5 cannot be reached through the index
    // although both counts stay at 60.
    EXPECT_EQ(dupIndex.entries[dupVideo[4]].offset, dupIndex.entries[dupVideo[5]].offset);
    EXPECT_NE(dupIndex.entries[dupVideo[5]].offset, dupIndex.entries[dupVideo[6]].offset);
    EXPECT_EQ(get32(slotBytes(3, 0, 512), 48), 60u);

    RecordingSpec shortSecond = base;
    shortSecond.damage.shortSecond = 0;
    card().writeRecording(4, shortSecond);
    const SlotIndex shortIndex = readIndex(card(), 4);
    std::vector<size_t> audioAt;
    for (size_t i = 0; i < shortIndex.entries.size(); ++i)
        if (shortIndex.entries[i].id == "01wb") audioAt.push_back(i);
    // The first second is 7 pictures short: 23 pictures take positions 0 to 22, audio 23, the next
    // 30 pictures 24 to 53, audio 54.
    EXPECT_EQ(audioAt, (std::vector<size_t>{23, 54}));  // after 23 frames, then after 30 more
}

TEST_F(RecordingLayoutTest, UserBlocksFollowTheAudioData) {
    RecordingSpec spec;
    spec.frames = 150;
    spec.fps = 30;
    // An audio chunk of 8 + 8192 bytes ends 8 bytes into a sector. A block adds 6 bytes and its
    // data: 498 gives 8 + 504 = 512 and fills the sector exactly, 499 gives 513 and needs another.
    spec.userBlocks = {{0, 0}, {1, 1}, {2, 498}, {3, 499}};
    card().writeRecording(5, spec);
    const SlotIndex index = readIndex(card(), 5);
    std::vector<IndexEntry> audio;
    for (const auto& e : index.entries)
        if (e.id == "01wb") audio.push_back(e);
    ASSERT_EQ(audio.size(), 5u);
    const std::vector<int> lengths = {0, 1, 498, 499};
    for (size_t c = 0; c < lengths.size(); ++c) {
        SCOPED_TRACE(c);
        // The block begins behind the 8192 bytes that the chunk size states, so a reader going by
        // that size alone does not see it. A length of 0 still writes the 6 header bytes.
        const Bytes behind = slotBytes(5, 508 + audio[c].offset + 8 + 8192, 6 + static_cast<size_t>(lengths[c]));
        EXPECT_EQ(std::string(behind.begin(), behind.begin() + 4), "USR1");
        EXPECT_EQ(get16(behind, 4), static_cast<uint32_t>(lengths[c]));
        for (int k = 0; k < lengths[c]; ++k)
            EXPECT_EQ(behind[6 + static_cast<size_t>(k)], static_cast<uint8_t>(c + static_cast<size_t>(k)));
    }
    EXPECT_EQ(slotBytes(5, 508 + audio[4].offset + 8 + 8192, 6), Bytes(6, 0));
    for (const auto& e : index.entries)
        EXPECT_EQ((508 + e.offset) % 512, 0u);  // a 499-byte block pushes the next chunk a sector on
}

TEST_F(RecordingLayoutTest, DamagedRecordingsStillReadWithFfmpeg) {
    std::vector<RecordingSpec> specs(6);
    specs[0].damage.noIndex = true;
    specs[1].damage.movieListCutAtFrame = 20;
    specs[2].damage.misalignedFrame = 3;
    specs[3].damage.duplicateFrame = 3;
    specs[4].damage.shortSecond = 0;
    specs[5].userBlocks = {{0, 499}};
    for (size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(i);
        specs[i].frames = 60;
        // Zero cannot be meant as a literal size, because 0 + 500 is off the sector grid and would
        // be refused like the 1000 in RefusesBadSpecs.
        specs[i].movieListSize = 0;
        const int slot = static_cast<int>(i) + 1;
        const RecordingLayout layout = card().writeRecording(slot, specs[i]);
        const std::string file = m_dir.File("damaged.avi");
        cutSlot(card(), slot, layout.riffSize + 8, file);
        const auto probe = run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(file));
        EXPECT_EQ(probe.exitCode, 0);
        EXPECT_EQ(probe.output, "mjpeg\nadpcm_ima_wav\n");
    }
}

TEST_F(RecordingLayoutTest, SlotAsAFileHoldsTheSameBytes) {
    RecordingSpec spec;
    spec.frames = 30;
    spec.gps = gpsSamplesAlong(Route::cityDrive(), 0, spec.start, 30, 1, {GpsStatus::A});
    const RecordingLayout onCard = card().writeRecording(6, spec);
    const std::string path = m_dir.File("PICT0006.AVI");
    const RecordingLayout inFile = writeRecordingFile(path, spec, card().media());
    EXPECT_EQ(inFile.riffSize, onCard.riffSize);
    ImageFile file = ImageFile::open(path);
    EXPECT_EQ(file.size(), kSlotSize);
    // Reads just the ranges the file reports as holding data, not the whole slot size.
    for (const auto& [at, size] : file.dataRanges(0, kSlotSize))
        EXPECT_EQ(file.read(at, static_cast<size_t>(size)), slotBytes(6, at, static_cast<size_t>(size))) << at;
    EXPECT_EQ(file.read(0x7FF8000, 4), (Bytes{'K', 'V', 'G', 'I'}));
}

TEST_F(RecordingLayoutTest, RefusesBadSpecs) {
    // Applies one change to a fresh default spec, so a throw can be put down to that change.
    const auto refuses = [&](auto change) {
        RecordingSpec spec;
        change(spec);
        EXPECT_THROW(card().writeRecording(1, spec), MkcardError);
    };
    refuses([](RecordingSpec& s) { s.fps = 0; });
    refuses([](RecordingSpec& s) { s.group = 256; });
    refuses([](RecordingSpec& s) { s.frames = -1; });
    // A duplicate takes the offset of the picture before it, and frame 0 has none.
    refuses([](RecordingSpec& s) { s.damage.duplicateFrame = 0; });
    refuses([](RecordingSpec& s) { s.damage.misalignedFrame = 30; });
    // 1000 + 500 = 1500 leaves 476 over a sector; the next case gives 8192, which is on the grid
    // and is refused for its room alone.
    refuses([](RecordingSpec& s) { s.movieListSize = 1000; });        // L + 500 off the sector grid
    refuses([](RecordingSpec& s) { s.movieListSize = 8192 - 500; });  // movie data does not fit
    refuses([](RecordingSpec& s) { s.size = {100, 480}; });
    EXPECT_THROW(card().writeRecording(9, RecordingSpec{}), MkcardError);  // no such slot
}

}  // namespace
}  // namespace mkcard::test
