// Mutated recordings: thousands of damaged AVI files and card slots go
// through every read operation. Nothing may crash, read out of bounds
// (checked under AddressSanitizer), allocate without bound or loop forever:
// every read loop must end within a bound set by the file size.
#include "base/ByteOrder.h"
#include "container/KVAVICodec.h"
#include "container/KVCardAVICodec.h"
#include "AviRecordings.h"
#include "AviTestSupport.h"
#include "mkcard/Card.h"

#include <gtest/gtest.h>

#include <random>

using namespace avitest;

namespace {

// 128 MiB, the size a card slot appears to have even though few of its bytes are stored.
constexpr uint64_t kSlotSize = 0x8000000;

// Values that sizes, offsets and counts are most likely to be wrong with.
uint32_t InterestingValue(std::mt19937& random, uint64_t fileSize) {
    // Mixes zero, small sizes around alignment steps, both sides of the signed limit, values that
    // wrap when a header size is added, and sizes taken from the file. The random entry is drawn
    // on every call, chosen or not.
    const uint32_t values[] = {0,
                               1,
                               3,
                               4,
                               8,
                               16,
                               498,
                               499,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0xFFFFFFF0,
                               0x77FFFFFF,
                               0x78000000,
                               static_cast<uint32_t>(fileSize),
                               static_cast<uint32_t>(fileSize - 8),
                               static_cast<uint32_t>(random())};
    return values[random() % std::size(values)];
}

// Applies one to four changes. virtualSize is separate from bytes.size() because a card region is
// only a piece of the slot whose size the planted values should resemble.
void Mutate(Bytes& bytes, std::mt19937& random, uint64_t virtualSize) {
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations && bytes.size() >= 8; ++m) {
        // Stays below size - 4, so a four-byte write fits and the cut below removes at least one
        // byte. The loop's minimum of 8 bytes keeps the divisor from reaching zero.
        const size_t at = random() % (bytes.size() - 4);
        switch (random() % 5) {
        case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            bytes[at] = static_cast<uint8_t>(random());
            break;
        case 2:
        case 3:
            // A 32-bit field on a 4-byte boundary: sizes, offsets, counts.
            avi::StoreLE32(bytes, at & ~size_t{3}, InterestingValue(random, virtualSize));
            break;
        default:
            // Cuts the data short, possibly to 4 bytes, in which case the loop ends early.
            bytes.resize(at + 4);
            break;
        }
    }
}

// Every read the players and the backup make, each loop bounded.
void ExerciseReader(AVIDec& reader, uint64_t fileSize) {
    // Allows one read per four bytes of file plus 16 for tiny files: 10000 bytes give 2516. A loop
    // that stops advancing runs into this bound instead of hanging.
    const size_t bound = static_cast<size_t>(fileSize / 4) + 16;
    std::unique_ptr<AviVideoFrame> frame;
    // The loop below passes 1 instead of 0 at counts 3, 10, 17 and so on, so both kinds of read
    // are mixed within one pass.
    size_t count = 0;
    while (reader.ReadVideo(frame, count % 7 == 3 ? 1 : 0) != nullptr) ASSERT_LT(++count, bound);
    std::unique_ptr<AviAudioFrame> audio;
    count = 0;
    while (reader.ReadAudio(audio) != nullptr) {
        // The size comes from damaged data, so it must be held to the limit before anyone copies
        // that many bytes.
        ASSERT_LE(audio->userBlockSize, kUserBlockHeaderSize + kMaxUserBlockLength);
        ASSERT_LT(++count, bound);
    }
    AviChunk chunk;
    count = 0;
    while (reader.ReadChunk(chunk)) ASSERT_LT(++count, bound);
    // With no frames, TotalFrames() - 1 wraps to 0xFFFFFFFF, which is a wanted case next to the
    // other targets past the end.
    for (uint32_t target : {0u, 7u, 30u, reader.TotalFrames() / 2, reader.TotalFrames() - 1, 0xFFFFFFF0u}) {
        if (reader.SeekVideo(target) < 0) continue;
        // Results are ignored from here on: after a seek in damaged data a read may well find
        // nothing, and only its behaviour matters.
        reader.ReadVideo(frame, 0);
        reader.ReadAudio(audio);
        reader.SkipVideo(2);
        reader.SkipAudio();
    }
    const UserBlocks blocks = reader.GetUserBlocks();
    // Each reference must lie inside the collected data, or a caller slicing by it would read out
    // of bounds.
    for (const UserBlockRef& ref : blocks.index) ASSERT_LE(ref.offset + ref.length, blocks.data.size());
    reader.Close();
}

// Calls every side data getter and drops the results, as damaged input has no right answer. The
// header is decoded only when there is one.
void ExerciseSideData(KVCodecInstance& codec) {
    codec.GetGPS();
    GSensorHead gsensorHead;
    codec.GetGSensor(gsensorHead);
    IQHead iqHead;
    codec.GetIQ(iqHead);
    const Bytes header = codec.GetHeader();
    if (!header.empty()) VendorHeader::Decode(header);
}

Bytes WithVendorChunks(Bytes file) {
    for (const char* id : {"gps1", "gsrh", "gsr1", "iqdh", "iqd1", "kvh1"}) {
        const size_t at = file.size();
        // Adds 8 header bytes and 36 filler bytes per chunk, 44 each; the two stores then
        // overwrite the filler where the header belongs.
        file.resize(at + 8 + 36, 0x5A);
        avi::StoreLE32(file, at, avi::LoadLE32(std::span(reinterpret_cast<const uint8_t*>(id), 4), 0));
        avi::StoreLE32(file, at + 4, 36);
    }
    return file;
}

}  // namespace

TEST(AviFuzz, MutatedFilesReadSafely) {
    RecordingOptions blocks;
    blocks.userBlocks = {{0, 20}, {1, 498}, {2, 5}};
    RecordingOptions unindexed = blocks;
    unindexed.finish = false;
    std::vector<Bytes> seeds = {
        WithVendorChunks(*MakeRecording(RecorderPattern(5, 4), blocks)),
        *MakeRecording(RecorderPattern(5, 3), unindexed),
        *MakeRecording(std::string(3, 'v') + "aa" + RecorderPattern(5, 2), blocks),
    };
    {
        MemoryFileIO io;
        AVIEnc writer(io, 200);  // an "AVIX" part every few frames
        writer.Open("parts.avi", VideoFormatRecord{kVideoFormatMjpeg, 64, 48, 0}, CodecDescriptor{}, 5,
                    AudioFormatRecord{3, 8000});
        for (uint32_t i = 0; i < 20; ++i) {
            writer.WriteVideo(VideoPayload(i));
            if (i % 5 == 4) writer.WriteAudio(AudioPayload(i / 5), Bytes{'U', 'S', 'R', '1', 2, 0, 9, 9});
        }
        writer.Finish();
        writer.Close();
        seeds.push_back(*io.bytes());
    }

    TraceCapture quiet;
    std::mt19937 random(20240517);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        // Works on a copy so that damage does not pile up, and takes the four seeds in turn, 1000
        // iterations each.
        Bytes file = seeds[static_cast<size_t>(iteration) % seeds.size()];
        Mutate(file, random, file.size());
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const auto shared = std::make_shared<Bytes>(file);
        KVAVICodec codec(std::make_unique<MemoryFileIO>(shared), std::make_unique<MemoryFileIO>());
        // Opens in mode 0 and then in mode 1 on the same codec with no Close between them, so
        // reopening is exercised too.
        if (codec.Open("fuzz.avi", 0) == 0) ExerciseSideData(codec);
        if (codec.Open("fuzz.avi", 1) == 0) ExerciseReader(codec, file.size());
        // A failed ASSERT in a helper leaves only that helper, so the test has to stop itself; the
        // scoped trace names the iteration.
        if (HasFatalFailure()) return;
    }
}

// Card slots of the simulator with their header, movie data, index and side
// blocks mutated, read through the card codec.
TEST(AviFuzz, MutatedCardSlotsReadSafely) {
    ScratchDir dir;
    mkcard::Card card = mkcard::Card::create(dir.File("card.img"), 1);
    mkcard::RecordingSpec spec;
    spec.frames = 50;
    spec.fps = 25;
    spec.gps = mkcard::gpsSamplesAlong(mkcard::Route::cityDrive(), 0, spec.start, 25, 2, {mkcard::GpsStatus::A});
    spec.gsensor = mkcard::gsensorSamples(mkcard::GSensorTrace{}, 0, 25, 50);
    spec.iq = mkcard::iqRecords(25, 50);
    spec.userBlocks = {{0, 12}};
    // A mutated slot is scanned thousands of times, so a list size reaching across the slot would
    // make the test very slow.
    spec.movieListSize = 0;  // the movie list ends behind the data: scanning it stays short
    card.writeRecording(1, spec);
    SparseFileIO::Regions regions;
    // Region keys are relative to the slot, as the codec sees the slot as a whole file. Only
    // ranges holding data are copied, not the full 128 MiB.
    const uint64_t slot = card.slotOffset(1);
    for (const auto& [offset, length] : card.image().dataRanges(slot, kSlotSize))
        regions[offset - slot] = card.image().read(offset, static_cast<size_t>(length));
    ASSERT_GE(regions.size(), 2u);

    TraceCapture quiet;
    std::mt19937 random(7);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        SparseFileIO::Regions mutated = regions;
        auto region = mutated.begin();
        // Picks one region per iteration with equal chance, so a small header or index is hit as
        // often as the large movie data.
        std::advance(region, static_cast<long>(random() % mutated.size()));
        Mutate(region->second, random, kSlotSize);
        KVCardAVICodec codec(std::make_unique<SparseFileIO>(kSlotSize, std::move(mutated)),
                             std::make_unique<MemoryFileIO>());
        if (codec.Open("PICT0001", 0) == 0) ExerciseSideData(codec);
        // Passes 1 MiB rather than the slot size, which makes the bound 262160 reads; a bound from
        // 128 MiB would let a stuck loop run for over 33 million.
        if (codec.Open("PICT0001", 1) == 0) ExerciseReader(codec, 1u << 20);
        if (HasFatalFailure()) return;
    }
}
