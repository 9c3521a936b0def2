// AVIDec: opening, reading video, audio and user blocks, seeking with dummy
// frames, damaged files, and files written by the ffmpeg command.
#include "container/AVIDec.h"
#include "base/ByteOrder.h"
#include "AviRecordings.h"
#include "AviTestSupport.h"
#include "storage/DiskFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace avitest;
using avi::FourCC;
using avi::LoadLE32;
using avi::StoreLE32;

namespace {

// Tests reading AVI files with AVIDec, mostly on recordings built in memory from a pattern in
// which v stands for a video chunk and a for an audio chunk. Each chunk stores its own running
// number, so the numbers read back show which chunks were delivered and in what order. For damaged
// files, a test changes one field of a finished recording and then opens it. Where a trace is
// checked, its TraceCapture must exist before the call that writes it. The last tests compare the
// reader with FFmpeg on files FFmpeg made. The constant is one second, 1'000'000'000 ns, divided
// by 25.
constexpr int64_t kFrameNs = 40'000'000;  // 25 frames per second

// Reads video frames until the end; the numbers stored in them (-1 empty).
std::vector<int64_t> ReadAllVideo(AVIDec& reader, size_t limit = 100000) {
    std::vector<int64_t> numbers;
    std::unique_ptr<AviVideoFrame> frame;
    while (numbers.size() < limit && reader.ReadVideo(frame, 0) != nullptr)
        numbers.push_back(ChunkNumber(frame->Data()));
    return numbers;
}

// Works like ReadAllVideo on the audio chunks, with -1 for one that came back empty. It keeps its
// own place in the file, so it can follow ReadAllVideo on the same reader.
std::vector<int64_t> ReadAllAudio(AVIDec& reader, size_t limit = 100000) {
    std::vector<int64_t> numbers;
    std::unique_ptr<AviAudioFrame> frame;
    while (numbers.size() < limit && reader.ReadAudio(frame) != nullptr) numbers.push_back(ChunkNumber(frame->Data()));
    return numbers;
}

// The end is not included: Range(0, 3) gives 0, 1, 2.
std::vector<int64_t> Range(int64_t first, int64_t end) {
    std::vector<int64_t> values;
    for (int64_t v = first; v < end; ++v) values.push_back(v);
    return values;
}

// Leaving out the writer's finishing step gives a recording without an index, so the reader has to
// scan the movie list.
RecordingOptions WithoutIndex() {
    RecordingOptions options;
    options.finish = false;
    return options;
}

// The list size counts from the list's type word, four bytes before the first chunk, so adding it
// to that place gives the header of the index that follows. It reads the size from the file, so it
// must be called before a test changes that field.
size_t IndexPosition(const Bytes& file) { return kMovieStart - 4 + LoadLE32(file, kMovieListSizeAt); }

}  // namespace

TEST(AviReader, ReadsWhatTheWriterWrote) {
    OpenedRecording r(*MakeRecording(RecorderPattern(25, 3)));
    AVIDec& reader = r.reader;
    // The second argument asks for a full opening, movie list included; with 0 the headers alone
    // are looked at.
    ASSERT_EQ(reader.Open("x.avi", 1), 0);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.TotalFrames(), 75u);
    EXPECT_EQ(reader.FrameRate(), 25u);
    EXPECT_EQ(reader.FrameDuration(), kFrameNs);
    ASSERT_NE(reader.VideoFormat(), nullptr);
    EXPECT_EQ(reader.VideoFormat()->format, kVideoFormatMjpeg);
    EXPECT_EQ(reader.VideoFormat()->width, 64);
    ASSERT_NE(reader.AudioFormat(), nullptr);
    // Code 3 is 16-bit mono, as the table in the FormatCodes test shows.
    EXPECT_EQ(reader.AudioFormat()->format, 3);
    EXPECT_EQ(reader.AudioFormat()->sampleRate, 8000);
    EXPECT_EQ(reader.WaveFormat()->formatTag, 1);

    std::unique_ptr<AviVideoFrame> frame;
    for (uint32_t i = 0; i < 75; ++i) {
        ASSERT_NE(reader.ReadVideo(frame, 0), nullptr);
        EXPECT_EQ(frame->Data().size(), 8u);
        EXPECT_EQ(ChunkNumber(frame->Data()), i);
        EXPECT_EQ(frame->number, i);
        EXPECT_EQ(frame->timestamp, i * kFrameNs);
        EXPECT_EQ(frame->flags & kFrameKeyFlag, kFrameKeyFlag);
        // The position already counts the frame just read, so it names the next one.
        EXPECT_EQ(reader.Position(), i + 1);
    }
    // At the end the call returns null but leaves the caller's record in place. A loop must
    // therefore test the returned pointer, not the record.
    EXPECT_EQ(reader.ReadVideo(frame, 0), nullptr);
    EXPECT_NE(frame, nullptr) << "a given record is kept at the end";
    std::unique_ptr<AviAudioFrame> audio;
    for (uint32_t s = 0; s < 3; ++s) {
        ASSERT_NE(reader.ReadAudio(audio), nullptr);
        EXPECT_EQ(ChunkNumber(audio->Data()), s);
        // Audio time is counted in chunks of one second each: chunk 2 starts at 2'000'000'000 ns.
        EXPECT_EQ(audio->timestamp, s * 1'000'000'000ll);
        EXPECT_EQ(audio->userBlockSize, 0u);
    }
    EXPECT_EQ(reader.ReadAudio(audio), nullptr);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    // Closing also drops the format records, so the getter goes back to null.
    EXPECT_EQ(reader.VideoFormat(), nullptr);
}

TEST(AviReader, OpenChecksTheForm) {
    const Bytes good = *MakeRecording(RecorderPattern(25, 1));
    Bytes wave = good;
    // The form type follows the four bytes of "RIFF" and the four bytes of the size, hence offset
    // 8.
    StoreLE32(wave, 8, FourCC("WAVE"));
    Bytes avix = good;
    StoreLE32(avix, 8, FourCC("AVIX"));
    // The movie list renamed: a well-formed file without movie data.
    Bytes noMovie = good;
    StoreLE32(noMovie, kMovieStart - 4, FourCC("mova"));
    struct Case {
        const char* name;
        const Bytes* file;
        int full;
        int result;
        const char* trace;
    };
    // The missing movie list passes with full 0, since only a full opening looks for it, while the
    // wrong form is refused in both ways.
    const Case cases[] = {
        {"AVI", &good, 1, 0, nullptr},
        {"AVIX form", &avix, 1, 0, nullptr},
        {"WAVE header only", &wave, 0, 1, nullptr},
        {"WAVE", &wave, 1, 1, nullptr},
        {"no movie list, header only", &noMovie, 0, 0, nullptr},
        {"no movie list", &noMovie, 1, 1, "AVIDec::avi_open_read - no movi chunk"},
    };
    for (const Case& c : cases) {
        OpenedRecording r(*c.file);
        TraceCapture traces;
        EXPECT_EQ(r.reader.Open("x.avi", c.full), c.result) << c.name;
        // A failed opening must leave the reader closed, not half open.
        EXPECT_EQ(r.reader.IsOpen(), c.result == 0) << c.name;
        if (c.trace != nullptr) {
            EXPECT_NE(traces.Text().find(c.trace), std::string::npos) << c.name;
        }
    }

    // The disk gives the system's own error text, which a file in memory cannot show.
    DiskFileIO disk;
    AVIDec reader(disk);
    TraceCapture traces;
    EXPECT_EQ(reader.Open("/nonexistent-folder/missing.avi", 1), 1);
    EXPECT_NE(traces.Text().find("open /nonexistent-folder/missing.avi: No such file or directory\n"),
              std::string::npos);
}

TEST(AviReader, FormatCodes) {
    struct AudioCase {
        uint16_t tag, channels, bits;
        int32_t code;
    };
    // For PCM, tag 1, the code is the number of channels, plus 2 for 16-bit samples: 16-bit stereo
    // gives 2 + 2 = 4. Tag 17 is IMA ADPCM, whose 4-bit samples take the places of the 8-bit ones.
    // Code 0 marks a format without a code.
    const AudioCase audio[] = {
        {1, 1, 8, 1},  {1, 2, 8, 2},  {1, 1, 16, 3}, {1, 2, 16, 4},  {2, 1, 16, 3},
        {17, 1, 4, 1}, {17, 2, 4, 2}, {17, 1, 8, 3}, {17, 1, 16, 0}, {85, 1, 16, 0},
    };
    for (const AudioCase& c : audio) {
        avi::WaveFormat wave;
        wave.formatTag = c.tag;
        wave.channels = c.channels;
        wave.bitsPerSample = c.bits;
        EXPECT_EQ(AudioFormatCode(wave), c.code) << c.tag << "/" << c.channels << "/" << c.bits;
    }
    struct VideoCase {
        uint32_t handler;
        uint16_t bits;
        int32_t code;
        int32_t bytesPerLine;
    };
    // Bytes per line are set for uncompressed pictures alone: 320 pixels of 16 bits make 640
    // bytes, and of 24 bits 960. With handler 0 the bit depth decides the format; an unknown
    // handler gives no format, but the size is still filled in.
    const VideoCase video[] = {
        {FourCC("MJPG"), 24, kVideoFormatMjpeg, 0},
        {FourCC("H264"), 24, kVideoFormatH264, 0},
        {0, 16, kVideoFormatRgb15, 640},
        {0, 24, kVideoFormatRgb24, 960},
        {FourCC("XVID"), 24, kVideoFormatNone, 0},
    };
    for (const VideoCase& c : video) {
        avi::BitmapHeader bitmap;
        bitmap.width = 320;
        bitmap.height = 240;
        bitmap.bitCount = c.bits;
        const VideoFormatRecord record = VideoFormatFromStream(c.handler, bitmap);
        EXPECT_EQ(record.format, c.code);
        EXPECT_EQ(record.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(record.width, 320);
    }
}

// Seeking lands on the first frame of a second; where the file breaks the
// one-audio-chunk-per-second pattern, dummy frames or a moved audio counter
// keep the time lines together.
TEST(AviReader, SeekLandings) {
    struct Case {
        const char* name;
        std::string pattern;
        uint32_t target;
        // The frame in the file on which the seek lands, or -1 when it is refused. It differs from
        // nextVideoFrames where dummy frames were put in.
        int landed;
        int64_t nextVideoFrames;  // time stamp of the next frame, in frames
        int64_t nextAudio;        // number of the next audio chunk
        std::vector<std::string> traces;
    };
    const std::string rec = RecorderPattern(25, 4);
    // With 25 frames per second, audio after frame 23 makes the second end two frames early: the
    // seek lands on 23, and two dummy frames move its time to 25. With 50 frames before the first
    // audio chunk, video stands at second 2 but audio at 1, so the audio counter moves up to 2.
    // With two audio chunks after 25 frames, audio is ahead at 2, so 25 dummy frames bring video
    // from 25 to 50.
    const Case cases[] = {
        {"start", rec, 0, 0, 0, 0, {}},
        {"inside second 1", rec, 40, 25, 25, 1, {}},
        {"inside second 2", rec, 60, 50, 50, 2, {}},
        {"first frame of a second", rec, 75, 75, 75, 3, {}},
        {"past the end", rec, 100, -1, -1, -1, {}},
        {"audio after frame 23",
         std::string(23, 'v') + "a" + RecorderPattern(25, 3),
         30,
         23,
         25,
         1,
         {"AVIDec::SeekVideo - Add dummy frames 2 \n"}},
        {"first second without audio",
         std::string(50, 'v') + "a" + RecorderPattern(25, 2),
         60,
         50,
         50,
         2,
         {"AVIDec::SeekVideo - audio data does not match video data, video frames 50, time 2 , audio count 1 \n",
          "AVIDec::SeekVideo - update audio from 1 to 2 \n"}},
        {"two audio chunks in one second",
         std::string(25, 'v') + "aa" + RecorderPattern(25, 2),
         30,
         25,
         50,
         2,
         {"AVIDec::SeekVideo - audio data does not match video data, video frames 25, time 1 , audio count 2 \n",
          "AVIDec::SeekVideo - Add dummy frames 25 again \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedRecording r(*MakeRecording(c.pattern));
        ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
        TraceCapture traces;
        ASSERT_EQ(r.reader.SeekVideo(c.target), c.landed);
        // The second seek starts from the place the first one reached. The time stamps below must
        // come out as after a single seek, so corrections must not add up.
        ASSERT_EQ(r.reader.Seek(c.target), c.landed);
        const std::string text = traces.Text();
        for (const std::string& trace : c.traces) EXPECT_NE(text.find(trace), std::string::npos) << text;
        // A regular recording needs no correction, so a trace of one would be an error as well.
        if (c.traces.empty()) {
            EXPECT_EQ(text.find("SeekVideo"), std::string::npos) << text;
        }
        if (c.landed < 0) continue;

        // The position counts frames of the file, without the dummy frames.
        EXPECT_EQ(r.reader.Position(), static_cast<uint32_t>(c.landed));
        std::unique_ptr<AviVideoFrame> frame;
        ASSERT_NE(r.reader.ReadVideo(frame, 0), nullptr);
        EXPECT_EQ(ChunkNumber(frame->Data()), c.landed);
        // The time includes the dummy frames: frame 23 of the early audio case is stamped 25 times
        // 40 ms, which is exactly one second.
        EXPECT_EQ(frame->timestamp, c.nextVideoFrames * kFrameNs);
        std::unique_ptr<AviAudioFrame> audio;
        ASSERT_NE(r.reader.ReadAudio(audio), nullptr);
        // The time is compared and not the number stored in the chunk. In the case without audio
        // in the first second, the chunk read here is number 1 in the file but belongs to second
        // 2.
        EXPECT_EQ(audio->timestamp, c.nextAudio * 1'000'000'000);
    }
}

TEST(AviReader, SeekNeedsAnIndex) {
    OpenedRecording unindexed(*MakeRecording(RecorderPattern(25, 2), WithoutIndex()));
    ASSERT_EQ(unindexed.reader.Open("x.avi", 1), 0);
    // A file without an index can be opened and read from the start, but a seek in it is refused.
    EXPECT_EQ(unindexed.reader.SeekVideo(10), -1);

    Bytes empty = *MakeRecording("", RecordingOptions{});
    // Offset 48 is the frame count of the main header: 12 bytes of RIFF header, 12 of list header,
    // 8 of chunk header, then 16 bytes of earlier fields.
    StoreLE32(empty, 48, 10);  // frames in the main header, none in the index
    OpenedRecording r(empty);
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    // With an index that has no entries the seek stays at frame 0 instead of being refused.
    EXPECT_EQ(r.reader.SeekVideo(3), 0);
}

// Index entries that point behind the movie data give empty frames (and
// silence) from there on, and the reading ends with the index.
TEST(AviReader, EntriesPastTheMovieDataReadEmpty) {
    Bytes file = *MakeRecording(RecorderPattern(25, 2));
    // Cut the movie list where frame 40 starts (frame 40 is entry 41).
    const size_t index = IndexPosition(file);
    // Entries are 16 bytes long and start after the 8-byte header of the index, with the chunk's
    // offset 8 bytes into each. The 40 frames and one audio chunk before frame 40 make it entry
    // 41.
    const uint32_t cutOffset = LoadLE32(file, index + 8 + 41 * 16 + 8);
    // Index offsets and the list size both count from the list's type word, so the offset of frame
    // 40 can be stored as the new size without conversion.
    StoreLE32(file, kMovieListSizeAt, cutOffset);
    OpenedRecording r(file);
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    std::vector<int64_t> expected = Range(0, 40);
    // Frames 40 to 49 are still listed in the index, so they are delivered as ten empty frames
    // rather than cut off.
    expected.insert(expected.end(), 10, -1);
    EXPECT_EQ(ReadAllVideo(r.reader), expected);
    // The second audio chunk follows frame 49 and so lies behind the cut too.
    EXPECT_EQ(ReadAllAudio(r.reader), (std::vector<int64_t>{0, -1}));
}

TEST(AviReader, AudioHeaderThatDisagreesWithTheIndexReadsAsSilence) {
    Bytes file = *MakeRecording(RecorderPattern(25, 2));
    const size_t index = IndexPosition(file);
    // Entries 0 to 24 are the frames of the first second, so entry 25 is the first audio chunk.
    const uint32_t audioOffset = LoadLE32(file, index + 8 + 25 * 16 + 8);
    // The last 4 steps over the chunk's id to its size, which now says 999 where the index says
    // 16.
    StoreLE32(file, kMovieStart - 4 + audioOffset + 4, 999);
    OpenedRecording r(file);
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    std::unique_ptr<AviAudioFrame> audio;
    ASSERT_NE(r.reader.ReadAudio(audio), nullptr);
    // The size is taken from the index, so the silence lasts as long as the sound it replaces.
    EXPECT_EQ(audio->size, 16u);
    EXPECT_TRUE(std::all_of(audio->Data().begin(), audio->Data().end(), [](uint8_t b) { return b == 0; }));
    // The next chunk is found through its own index entry, so one bad header does not disturb what
    // follows.
    ASSERT_NE(r.reader.ReadAudio(audio), nullptr);
    EXPECT_EQ(ChunkNumber(audio->Data()), 1);
}

// Only lengths 1 to 498 make a user block; delivered with the header
// {audio chunk number, 12, length}.
TEST(AviReader, UserBlocks) {
    // The pairs are an audio chunk number and a length. They cover both ends of the range, 1 and
    // 498, and 499 just above it; chunk 3 gets no block.
    const RecordingOptions options{.userBlocks = {{0, 1}, {1, 498}, {2, 499}, {4, 20}}};
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "with index" : "scanning");
        RecordingOptions o = options;
        o.finish = indexed;
        OpenedRecording r(*MakeRecording(RecorderPattern(25, 5), o));
        ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
        // The block of 499 bytes reads as 0, exactly like the chunk that has none.
        const uint32_t expectedLengths[] = {1, 498, 0, 0, 20};
        std::unique_ptr<AviAudioFrame> audio;
        for (uint32_t chunk = 0; chunk < 5; ++chunk) {
            ASSERT_NE(r.reader.ReadAudio(audio), nullptr);
            EXPECT_EQ(ChunkNumber(audio->Data()), chunk);
            const uint32_t length = expectedLengths[chunk];
            // The header is three 32-bit words, so a block of 20 bytes arrives as 32.
            ASSERT_EQ(audio->userBlockSize, length == 0 ? 0 : length + 12) << "chunk " << chunk;
            if (length == 0) continue;
            const auto block = audio->UserBlock();
            EXPECT_EQ(LoadLE32(block, 0), chunk);
            EXPECT_EQ(LoadLE32(block, 4), 12u);
            EXPECT_EQ(LoadLE32(block, 8), length);
            // Byte i of a block holds i modulo 256, so the last one shows that nothing was cut:
            // for 498 bytes it is 497 - 256 = 241.
            EXPECT_EQ(block[12 + length - 1], static_cast<uint8_t>(length - 1));
        }
        // Scanning steps over the user blocks, so the video is intact too.
        EXPECT_EQ(ReadAllVideo(r.reader), Range(0, 125));
    }

    OpenedRecording r(*MakeRecording(RecorderPattern(25, 5), options));
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    // GetUserBlocks collects the blocks in one call, without the 12-byte headers and with the
    // index telling where each begins. The third starts at 1 + 498 = 499; chunks without a valid
    // block get no entry.
    const UserBlocks blocks = r.reader.GetUserBlocks();
    ASSERT_EQ(blocks.index.size(), 3u);
    EXPECT_EQ(blocks.data.size(), 1u + 498u + 20u);
    const uint32_t chunks[] = {0, 1, 4};
    const uint32_t offsets[] = {0, 1, 499};
    const uint32_t lengths[] = {1, 498, 20};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks.index[i].audioChunk, chunks[i]);
        EXPECT_EQ(blocks.index[i].offset, offsets[i]);
        EXPECT_EQ(blocks.index[i].length, lengths[i]);
        EXPECT_EQ(blocks.data[offsets[i] + lengths[i] - 1], static_cast<uint8_t>(lengths[i] - 1));
    }
    OpenedRecording none(*MakeRecording(RecorderPattern(25, 2)));
    ASSERT_EQ(none.reader.Open("x.avi", 1), 0);
    EXPECT_TRUE(none.reader.GetUserBlocks().index.empty());
}

TEST(AviReader, WithoutIndexTheMovieListIsScanned) {
    // The capture stands before the opening because the trace checked below is written while the
    // file is opened.
    TraceCapture traces;
    OpenedRecording r(*MakeRecording(RecorderPattern(25, 2), WithoutIndex()));
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    EXPECT_NE(traces.Text().find("AVIDec::avi_open_read - totoal frame == 50 index count 0 \n"), std::string::npos);
    // Video is read to its end before audio starts from the beginning, so scanning has to keep a
    // separate place for each stream.
    EXPECT_EQ(ReadAllVideo(r.reader), Range(0, 50));
    EXPECT_EQ(ReadAllAudio(r.reader), Range(0, 2));
}

// A main header without frames reads only the first frame.
TEST(AviReader, ZeroTotalFramesReadsOneFrame) {
    Bytes file = *MakeRecording(RecorderPattern(25, 2));
    // The same header field as in SeekNeedsAnIndex; the index still lists 50 frames, but they do
    // not make up for the zero.
    StoreLE32(file, 48, 0);
    OpenedRecording r(file);
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    EXPECT_EQ(ReadAllVideo(r.reader), std::vector<int64_t>{0});
}

TEST(AviReader, ReadVideoIntoTheCallersMemory) {
    OpenedRecording r(*MakeRecording(RecorderPattern(25, 1)));
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    // Twelve bytes are enough for the 8 bytes of a test frame, while the 4 bytes lent further down
    // are not.
    uint8_t ring[12] = {};
    AviVideoFrame frame;
    frame.buffer.Borrow(ring, sizeof ring);
    ASSERT_TRUE(r.reader.ReadVideoInto(frame, 0));
    // The same address proves that the frame was written straight into the lent memory.
    EXPECT_EQ(frame.Data().data(), ring);
    EXPECT_EQ(ChunkNumber(frame.Data()), 0);
    frame.buffer.Borrow(ring, 4);
    TraceCapture traces;
    // A frame that does not fit still counts as read: the call succeeds and the number moves on to
    // 1, so the next read continues behind it.
    ASSERT_TRUE(r.reader.ReadVideoInto(frame, 0));
    EXPECT_EQ(frame.size, 0u) << "a frame larger than the lent memory comes back empty";
    EXPECT_EQ(frame.number, 1u);
    EXPECT_NE(traces.Text().find("does not fit"), std::string::npos);
    frame.buffer.Borrow(ring, sizeof ring);
    // The second argument passes over frames first: from position 2, three are skipped (2, 3 and
    // 4) and frame 5 is read.
    ASSERT_TRUE(r.reader.ReadVideoInto(frame, 3));
    EXPECT_EQ(ChunkNumber(frame.Data()), 5);
    EXPECT_EQ(frame.number, 5u);
}

TEST(AviReader, SkipsAndChunksInFileOrder) {
    OpenedRecording r(*MakeRecording(RecorderPattern(3, 2)));
    ASSERT_EQ(r.reader.Open("x.avi", 1), 0);
    // Two frames counted, one more passed over without counting.
    r.reader.SkipVideo(2);
    EXPECT_EQ(r.reader.Position(), 2u);
    std::unique_ptr<AviVideoFrame> frame;
    ASSERT_NE(r.reader.ReadNextVideo(frame), nullptr);
    EXPECT_EQ(ChunkNumber(frame->Data()), 3);
    // The chunk passed over leaves a lasting shift: the frame stored as 3 is numbered 2, since the
    // count stood at 2.
    EXPECT_EQ(frame->number, 2u);
    r.reader.SkipAudio();
    std::unique_ptr<AviAudioFrame> audio;
    ASSERT_NE(r.reader.ReadAudio(audio), nullptr);
    EXPECT_EQ(ChunkNumber(audio->Data()), 1);
    EXPECT_EQ(audio->timestamp, 0) << "a skipped chunk is not counted";

    OpenedRecording chunks(*MakeRecording("vvavva"));
    ASSERT_EQ(chunks.reader.Open("x.avi", 1), 0);
    AviChunk chunk;
    std::string order;
    while (chunks.reader.ReadChunk(chunk)) {
        // The letter is added before the check, so the count of that letter less one is the
        // zero-based number the chunk must carry. In "vva" the a is audio chunk 0.
        order += chunk.id == FourCC("01wb") ? 'a' : 'v';
        EXPECT_EQ(ChunkNumber(chunk.Data()), order.back() == 'a' ? std::count(order.begin(), order.end(), 'a') - 1
                                                                 : std::count(order.begin(), order.end(), 'v') - 1);
    }
    EXPECT_EQ(order, "vvavva");
    // Reading chunk by chunk moves the video position as well, by the four video chunks and not by
    // the two audio ones.
    EXPECT_EQ(chunks.reader.Position(), 4u);
}

// H.264 frames are key frames when their first slice is an IDR slice.
TEST(AviReader, H264KeyFrames) {
    struct Case {
        Bytes data;
        bool key;
    };
    // A slice's type is in the low five bits of the byte after the start code, 5 for IDR, with two
    // reference bits above it and the forbidden bit on top. So 0x65 is an IDR slice with reference
    // bits set, while 0x05 has the same type without them.
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 0x88}, true},  // SPS, PPS, IDR
        {{0, 0, 0, 1, 0x41, 0x9a, 0, 0}, false},                                        // P slice
        {{0, 0, 0, 1, 0x05, 0x88, 0, 0, 0, 1, 0x41, 0}, false},  // IDR type without reference bits does not count
        {{0, 0, 0, 1, 0x85, 0, 0, 0, 1, 0x65, 0}, true},         // forbidden bit set: passed over
        {{0, 0, 1, 0x65, 0, 0, 0, 0}, false},                    // 3-byte start codes are not looked for
        {{}, false},
    };
    MemoryFileIO io;
    {
        // The writer lives in an inner scope, so it is gone before the reader opens the file it
        // left in the MemoryFileIO.
        AVIEnc writer(io);
        // An empty audio record gives a file without an audio stream, which is why the reader's
        // AudioFormat is null below.
        ASSERT_EQ(writer.Open("h264.avi", VideoFormatRecord{kVideoFormatH264, 64, 48, 0},
                              CodecDescriptor{FourCC("H264"), FourCC("H264"), 3}, 25, AudioFormatRecord{}),
                  0);
        for (const Case& c : cases) writer.WriteVideo(c.data);
        writer.Finish();
    }
    AVIDec reader(io);
    ASSERT_EQ(reader.Open("h264.avi", 1), 0);
    EXPECT_EQ(reader.VideoFormat()->format, kVideoFormatH264);
    EXPECT_EQ(reader.AudioFormat(), nullptr);
    std::unique_ptr<AviVideoFrame> frame;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The empty frame of the last case must be delivered too, otherwise the frames and cases
        // would no longer match by number.
        ASSERT_NE(reader.ReadVideo(frame, 0), nullptr);
        EXPECT_EQ((frame->flags & kFrameKeyFlag) != 0, cases[i].key) << "case " << i;
    }
}

// AVI files made by the ffmpeg command: AVIDec gives the packets ffmpeg
// itself reads from them, byte for byte.
class AviReaderFFmpegFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(AviReaderFFmpegFiles, SamePacketsAsFFmpeg) {
    ScratchDir dir;
    const std::string path = dir.File("ffmpeg.avi");
    const std::string codec = GetParam();
    // Three seconds at 10 frames per second give the 30 packets expected below. The sine source is
    // mono, which the audio format codes rely on.
    const CommandResult made = RunCommand(
        "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 "
        "-t 3 -c:v mjpeg -q:v 6 -c:a " +
        codec + " " + Quoted(path));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<std::string> videoDigests = FFmpegPacketDigests(path, "v");
    const std::vector<std::string> audioDigests = FFmpegPacketDigests(path, "a");
    ASSERT_EQ(videoDigests.size(), 30u);
    ASSERT_FALSE(audioDigests.empty());

    DiskFileIO io;
    AVIDec reader(io);
    ASSERT_EQ(reader.Open(path, 1), 0);
    EXPECT_EQ(reader.TotalFrames(), 30u);
    EXPECT_EQ(reader.FrameRate(), 10u);
    EXPECT_EQ(reader.VideoFormat()->format, kVideoFormatMjpeg);
    EXPECT_EQ(reader.VideoFormat()->width, 160);
    ASSERT_NE(reader.AudioFormat(), nullptr);
    // PCM of 16 bits in mono has code 3; the ADPCM file has 4-bit samples in mono and so code 1.
    EXPECT_EQ(reader.AudioFormat()->format, codec == "pcm_s16le" ? 3 : 1);
    EXPECT_EQ(reader.AudioFormat()->sampleRate, 8000);
    EXPECT_EQ(reader.WaveFormat()->formatTag, codec == "pcm_s16le" ? 1 : 17);

    std::unique_ptr<AviVideoFrame> frame;
    for (size_t i = 0; i < videoDigests.size(); ++i) {
        ASSERT_NE(reader.ReadVideo(frame, 0), nullptr) << "frame " << i;
        EXPECT_EQ(Md5Hex(frame->Data()), videoDigests[i]) << "frame " << i;
    }
    EXPECT_EQ(reader.ReadVideo(frame, 0), nullptr);

    // A second reader starts again from the beginning, since the first has used up its video, and
    // checks the order in which both streams lie in the file.
    AVIDec chunks(io);
    ASSERT_EQ(chunks.Open(path, 1), 0);
    AviChunk chunk;
    std::vector<std::string> audio;
    size_t video = 0;
    while (chunks.ReadChunk(chunk)) {
        if (chunk.id == FourCC("01wb"))
            audio.push_back(Md5Hex(chunk.Data()));
        else
            EXPECT_EQ(Md5Hex(chunk.Data()), videoDigests[video++]);
    }
    // This catches video chunks missing at the end, which comparisons inside the loop cannot see.
    EXPECT_EQ(video, videoDigests.size());
    EXPECT_EQ(audio, audioDigests);
}

// The two codecs cover both kinds of sound, plain samples with format tag 1 and compressed blocks
// with tag 17.
INSTANTIATE_TEST_SUITE_P(Codecs, AviReaderFFmpegFiles, ::testing::Values("pcm_s16le", "adpcm_ima_wav"));
