// AVIEnc: the byte layout of written files, the index, the extension parts,
// and what FFmpeg's tools make of the files.
#include "container/AVIDec.h"
#include "container/AVIEnc.h"
#include "base/ByteOrder.h"
#include "AviTestSupport.h"
#include "storage/DiskFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace avitest;
using avi::FourCC;
using avi::LoadLE16;
using avi::LoadLE32;

namespace {

// Reads the four bytes at `at` as a little-endian number and turns them back into text, so a
// failed comparison shows a readable tag instead of an integer.
std::string TagAt(const Bytes& bytes, size_t at) { return avi::FourCCText(LoadLE32(bytes, at)); }

// The last field stays 0 in the video records of these tests; the tests vary the frame rate
// through the separate argument of Open.
const VideoFormatRecord kMjpeg640{kVideoFormatMjpeg, 640, 480, 0};
// 16160 samples per second of 16-bit mono make 32320 bytes per second, the figure the header
// checks below come back to.
const AudioFormatRecord kBackupAudio{3, 16160};

// Index entry k of a single-part file with header bytes H.
avi::IndexEntry IndexEntryAt(const Bytes& file, size_t indexPosition, size_t k) {
    // Skips the 8 bytes of the index chunk's tag and size, then k entries of 16 bytes: entry 1
    // starts 24 bytes behind indexPosition.
    return avi::IndexEntry::Decode(std::span(file).subspan(indexPosition + 8 + 16 * k, 16));
}

// Scans every byte position, not just aligned ones, because a user block can shift the chunks
// behind it. The search also looks inside payloads, so a test has to use data that cannot spell
// the tag. Returns npos when nothing matches.
size_t FindTag(const Bytes& file, const char (&tag)[5], size_t from = 0) {
    const uint32_t wanted = FourCC(tag);
    // Adding 4 on the left instead of subtracting it from the size keeps the unsigned arithmetic
    // from wrapping for files shorter than four bytes.
    for (size_t at = from; at + 4 <= file.size(); ++at)
        if (LoadLE32(file, at) == wanted) return at;
    return std::string::npos;
}

}  // namespace

// 30 frames of 1001 bytes at 30 fps and one audio chunk of 32 320 bytes: the
// layout of a backup file, byte for byte where it matters.
TEST(AviWriter, BackupLayout) {
    // Declared before the writer that uses it, so it is destroyed after the writer.
    MemoryFileIO io;
    AVIEnc writer(io);
    ASSERT_EQ(writer.Open("backup.avi", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 0);

    Bytes frame(1100, 0xEE);  // the frame is 1001 bytes; what follows must not leak into the file
    // The values wrap at 256, so the bytes inside the frame vary and can be told from both the
    // 0xEE tail and zero padding.
    for (size_t i = 0; i < 1001; ++i) frame[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(writer.WriteVideo(std::span(frame).first(1001)), 0);
    // 32320 bytes are exactly one second of kBackupAudio, which matches the 30 frames written at
    // 30 fps.
    const Bytes audio(32320, 0x11);
    ASSERT_EQ(writer.WriteAudio(audio, {}), 0);
    ASSERT_EQ(writer.Finish(), 0);
    writer.Close();
    const Bytes& file = *io.bytes();

    // Header size with both streams: 24 bytes up to "avih", 64 for that chunk, 116 for the video
    // list, 92 for the audio list and 24 for "odml" add up to 320.
    const uint32_t H = 320;
    EXPECT_EQ(TagAt(file, 0), "RIFF");
    // A RIFF size leaves out the 8 bytes of its own tag and size field. Finish has to fill this
    // in, as the total is unknown at Open.
    EXPECT_EQ(LoadLE32(file, 4), file.size() - 8);
    EXPECT_EQ(TagAt(file, 8), "AVI ");
    EXPECT_EQ(TagAt(file, 12), "LIST");
    // The list's content starts at byte 20, behind its size field, and runs up to H, so the size
    // is 300.
    EXPECT_EQ(LoadLE32(file, 16), H - 20);
    EXPECT_EQ(TagAt(file, 20), "hdrl");
    EXPECT_EQ(TagAt(file, 24), "avih");
    EXPECT_EQ(LoadLE32(file, 28), 56u);
    EXPECT_EQ(LoadLE32(file, 32), 33333u);        // microseconds per frame
    EXPECT_EQ(LoadLE32(file, 36), 32320u);        // 30 * 3 / 1000 + 16160 * 2
    EXPECT_EQ(LoadLE32(file, 44) & 0x10, 0x10u);  // has an index
    EXPECT_EQ(LoadLE32(file, 48), 30u);
    EXPECT_EQ(LoadLE32(file, 56), 2u);  // streams
    EXPECT_EQ(LoadLE32(file, 64), 640u);
    EXPECT_EQ(LoadLE32(file, 68), 480u);

    EXPECT_EQ(TagAt(file, 88), "LIST");
    // 4 bytes of list type, 8 + 48 for "strh" and 8 + 40 for "strf" make 108; the next list
    // therefore starts at 96 + 108 = 204.
    EXPECT_EQ(LoadLE32(file, 92), 108u);
    EXPECT_EQ(TagAt(file, 100), "strh");
    EXPECT_EQ(TagAt(file, 108), "vids");
    EXPECT_EQ(TagAt(file, 112), "MJPG");
    // Rate divided by scale gives the frame rate. 1000000 / 33333 is about 30.0003, since the
    // frame duration is cut to whole microseconds.
    EXPECT_EQ(LoadLE32(file, 128), 33333u);    // scale
    EXPECT_EQ(LoadLE32(file, 132), 1000000u);  // rate
    EXPECT_EQ(LoadLE32(file, 140), 30u);       // length
    EXPECT_EQ(TagAt(file, 156), "strf");
    EXPECT_EQ(LoadLE32(file, 164), 40u);
    EXPECT_EQ(LoadLE16(file, 178), 24u);  // bit count
    EXPECT_EQ(TagAt(file, 180), "MJPG");
    EXPECT_EQ(LoadLE32(file, 184), 640u * 480u * 3u);

    EXPECT_EQ(TagAt(file, 204), "LIST");
    // Same structure as the video list with a 16-byte format record: 4 + 56 + 24 = 84.
    EXPECT_EQ(LoadLE32(file, 208), 84u);
    EXPECT_EQ(TagAt(file, 224), "auds");
    // Rate over scale is 32320 / 2 = 16160 samples per second, so the length below counts samples
    // and not bytes.
    EXPECT_EQ(LoadLE32(file, 244), 2u);      // scale
    EXPECT_EQ(LoadLE32(file, 248), 32320u);  // rate
    EXPECT_EQ(LoadLE32(file, 256), 16160u);  // length in samples
    EXPECT_EQ(LoadLE32(file, 268), 2u);      // sample size
    EXPECT_EQ(TagAt(file, 272), "strf");
    EXPECT_EQ(LoadLE16(file, 280), 1u);  // PCM
    EXPECT_EQ(LoadLE16(file, 282), 1u);  // mono
    EXPECT_EQ(LoadLE32(file, 284), 16160u);
    EXPECT_EQ(LoadLE16(file, 294), 16u);

    EXPECT_EQ(TagAt(file, 296), "LIST");
    EXPECT_EQ(TagAt(file, 304), "odml");
    EXPECT_EQ(TagAt(file, 308), "dmlh");
    // With a single part this total equals the count in the main header; the two differ once
    // extension parts exist.
    EXPECT_EQ(LoadLE32(file, 316), 30u);

    EXPECT_EQ(TagAt(file, H), "LIST");
    EXPECT_EQ(TagAt(file, H + 8), "movi");
    const uint32_t movieBytes = LoadLE32(file, H + 4);
    // 4 bytes for the "movi" type, 30 frames padded from 1001 to 1004 bytes plus 8 header bytes
    // each, and the audio chunk: 62692 in total.
    EXPECT_EQ(movieBytes, 4u + 30u * (1004u + 8u) + 32320u + 8u);
    EXPECT_EQ(TagAt(file, H + 12), "00db");
    // The chunk size holds the padded length, so a reader gets 1004 bytes for a frame of 1001.
    EXPECT_EQ(LoadLE32(file, H + 16), 1004u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 1001, file.begin() + H + 20));
    // The source buffer holds 0xEE right behind the frame, so a writer that read past its span to
    // fill the padding would fail here.
    for (size_t i = 1001; i < 1004; ++i) EXPECT_EQ(file[H + 20 + i], 0) << "padding byte " << i;

    // The index follows the movie list directly: 8 bytes of tag and size plus the list's content
    // behind H.
    const size_t index = H + 8 + movieBytes;
    ASSERT_EQ(TagAt(file, index), "idx1");
    // One 16-byte entry for each of the 30 frames and one for the audio chunk.
    EXPECT_EQ(LoadLE32(file, index + 4), 31u * 16u);
    const auto first = IndexEntryAt(file, index, 0);
    EXPECT_EQ(avi::FourCCText(first.id), "00db");
    EXPECT_EQ(first.flags, 0x12u);
    // Offsets count from the "movi" tag rather than from the start of the file, so the first chunk
    // is at 4. They point at the chunk's header, not its data.
    EXPECT_EQ(first.offset, 4u);
    EXPECT_EQ(first.size, 1004u);
    const auto second = IndexEntryAt(file, index, 1);
    // Each frame takes 1004 + 8 = 1012 bytes, which puts the second chunk at 1016.
    EXPECT_EQ(second.offset, 4u + 1012u);
    const auto audioEntry = IndexEntryAt(file, index, 30);
    EXPECT_EQ(avi::FourCCText(audioEntry.id), "01wb");
    EXPECT_EQ(audioEntry.flags, 0u);
    EXPECT_EQ(audioEntry.offset, 4u + 30u * 1012u);
    EXPECT_EQ(audioEntry.size, 32320u);
    // Nothing may follow the index: its 8 header bytes and 31 entries end the file.
    EXPECT_EQ(index + 8 + 31 * 16, file.size());
}

// Header bytes for the stream combinations: the lists of missing streams
// (and "odml" without video) are left out.
TEST(AviWriter, HeaderBytesFollowTheStreams) {
    struct Case {
        VideoFormatRecord video;
        AudioFormatRecord audio;
        uint32_t headerBytes;
        uint32_t streams;
    };
    // Leaving out the audio list saves 92 bytes (320 - 92 = 228); leaving out video saves its
    // 116-byte list and the 24 bytes of "odml" (320 - 140 = 180).
    const Case cases[] = {
        {kMjpeg640, kBackupAudio, 320, 2},
        {kMjpeg640, AudioFormatRecord{}, 228, 1},
        {VideoFormatRecord{}, kBackupAudio, 180, 1},
    };
    for (const Case& c : cases) {
        MemoryFileIO io;
        AVIEnc writer(io);
        ASSERT_EQ(writer.Open("x.avi", c.video, CodecDescriptor{}, 25, c.audio), 0);
        // Closing without Finish leaves just what Open wrote: the header and the 12 bytes that
        // start the movie list.
        writer.Close();
        const Bytes& file = *io.bytes();
        EXPECT_EQ(LoadLE32(file, 16), c.headerBytes - 20);
        EXPECT_EQ(LoadLE32(file, 56), c.streams);
        EXPECT_EQ(TagAt(file, c.headerBytes), "LIST");
        EXPECT_EQ(TagAt(file, c.headerBytes + 8), "movi");
        EXPECT_EQ(file.size(), c.headerBytes + 12);
        EXPECT_EQ(LoadLE32(file, 44) & 0x10, 0u) << "no index without Finish";
    }
}

TEST(AviWriter, RejectsWhatItCannotWrite) {
    MemoryFileIO io;
    AVIEnc writer(io);
    {
        // The inner scope ends this capture before the calls below, so the text searched belongs
        // to the empty file name alone.
        TraceCapture traces;
        EXPECT_EQ(writer.Open("", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 1);
        EXPECT_NE(traces.Text().find("AVIEnc::avi_open_write - Filename is NULL \n"), std::string::npos);
    }
    // A frame rate of 0 has no frame duration, and audio format 7 is refused too; both fail with
    // 1, and the writer stays closed.
    EXPECT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 0, kBackupAudio), 1);
    EXPECT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 30, AudioFormatRecord{7, 8000}), 1);
    EXPECT_FALSE(writer.IsOpen());

    // The real disk is used here because the open itself has to fail, on a folder that does not
    // exist.
    DiskFileIO disk;
    AVIEnc diskWriter(disk);
    TraceCapture traces;
    EXPECT_EQ(diskWriter.Open("/nonexistent-folder/x.avi", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 1);
    const std::string text = traces.Text();
    // Two messages are expected for one failure, one from the file layer and one from the writer.
    // The system's error text behind the colon is left unchecked because it depends on the
    // platform.
    EXPECT_NE(text.find("open /nonexistent-folder/x.avi: "), std::string::npos) << text;
    EXPECT_NE(text.find("AVIEnc::avi_open_write - Open /nonexistent-folder/x.avi failed: "), std::string::npos);
    EXPECT_FALSE(diskWriter.IsOpen());
}

TEST(AviWriter, FailedWritesReturnMinusOne) {
    MemoryFileIO io;
    AVIEnc writer(io);
    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 0);
    // The header and list start take 332 bytes, so the first frame ends at 332 + 1008 = 1340 and
    // fits. Another 1008 bytes would end past 2000, for video and audio alike.
    io.FailWritesPast(2000);
    const Bytes frame(1000, 1);
    EXPECT_EQ(writer.WriteVideo(frame), 0);
    EXPECT_EQ(writer.WriteVideo(frame), -1);
    EXPECT_EQ(writer.WriteAudio(frame, {}), -1);
    // With the limit lowered to the present size the file cannot grow, so Finish has no room to
    // append the index and must report it.
    io.FailWritesPast(io.bytes()->size());
    EXPECT_EQ(writer.Finish(), -1);
}

TEST(AviWriter, PadToSecondAndRepeatVideo) {
    MemoryFileIO io;
    AVIEnc writer(io);
    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 25, kBackupAudio), 0);
    // There is no earlier frame to repeat yet, so the call fails and must not add to the counts
    // checked below.
    EXPECT_EQ(writer.RepeatVideo(), -1);
    const Bytes frame(100, 7);
    for (int i = 0; i < 47; ++i) writer.WriteVideo(frame);
    // 47 frames at 25 fps are three short of two full seconds. The second call finds 50 frames and
    // adds nothing, neither frames nor an empty audio entry.
    EXPECT_EQ(writer.PadToSecond(), 3);
    EXPECT_EQ(writer.PadToSecond(), 0);
    EXPECT_EQ(writer.RepeatVideo(), 0);
    ASSERT_EQ(writer.Finish(), 0);
    writer.Close();
    const Bytes& file = *io.bytes();

    EXPECT_EQ(LoadLE32(file, 48), 51u);  // 47 + 3 padding + 1 repeat
    const size_t index = FindTag(file, "idx1");
    ASSERT_NE(index, std::string::npos);
    // 51 video entries and the one empty audio entry that PadToSecond adds behind its frames.
    ASSERT_EQ(LoadLE32(file, index + 4), 52u * 16u);
    for (size_t k = 47; k < 50; ++k) {
        const auto pad = IndexEntryAt(file, index, k);
        EXPECT_EQ(avi::FourCCText(pad.id), "00db");
        EXPECT_EQ(pad.size, 0u);
    }
    const auto silence = IndexEntryAt(file, index, 50);
    EXPECT_EQ(avi::FourCCText(silence.id), "01wb");
    EXPECT_EQ(silence.size, 0u);
    // A repeat adds no data, only an index entry equal to that of the last video frame. Entry 50
    // is audio, so the frame repeated is entry 49, itself an empty padding frame.
    const auto repeated = IndexEntryAt(file, index, 51);
    const auto previous = IndexEntryAt(file, index, 49);
    EXPECT_EQ(repeated.offset, previous.offset);
    EXPECT_EQ(repeated.size, previous.size);
    EXPECT_EQ(repeated.flags, previous.flags);
}

// The user block follows the audio data unpadded and uncounted.
TEST(AviWriter, UserBlockFollowsTheAudioData) {
    MemoryFileIO io;
    AVIEnc writer(io);
    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 0);
    // A tag, the data length 14 as a 16-bit little-endian number, then the data: 6 + 14 = 20
    // bytes.
    Bytes user = {'U', 'S', 'R', '1', 14, 0};
    for (uint8_t i = 0; i < 14; ++i) user.push_back(i);
    ASSERT_EQ(user.size(), 20u);
    ASSERT_EQ(writer.WriteAudio(Bytes(100, 5), user), 0);
    ASSERT_EQ(writer.WriteVideo(Bytes(8, 9)), 0);
    ASSERT_EQ(writer.Finish(), 0);
    writer.Close();
    const Bytes& file = *io.bytes();
    EXPECT_EQ(TagAt(file, 332), "01wb");
    // The chunk size covers just the 100 audio bytes. A reader that steps by chunk sizes alone
    // would land on the user block instead of the next chunk.
    EXPECT_EQ(LoadLE32(file, 336), 100u);
    EXPECT_TRUE(std::equal(user.begin(), user.end(), file.begin() + 340 + 100));
    EXPECT_EQ(TagAt(file, 340 + 100 + 20), "00db");
    const size_t index = FindTag(file, "idx1", 460);
    // 4 for the list type, 108 for the audio chunk and 20 for the user block give 132, and 328 +
    // 132 = 460 is where the frame was found above.
    EXPECT_EQ(IndexEntryAt(file, index, 1).offset, 4u + 108u + 20u);
    EXPECT_EQ(LoadLE32(file, 324), 4u + 128u + 16u);  // movie bytes count the user block
}

// Vendor chunks written after Finish stay behind the RIFF chunk.
TEST(AviWriter, WriteChunkAfterFinishLandsBehindTheRiff) {
    MemoryFileIO io;
    AVIEnc writer(io);
    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 30, kBackupAudio), 0);
    writer.WriteVideo(Bytes(10, 1));
    writer.Finish();
    const Bytes data = {1, 2, 3, 4, 5};
    ASSERT_EQ(writer.WriteChunk(FourCC("gps1"), data), 0);
    writer.Close();
    const Bytes& file = *io.bytes();
    const size_t riffEnd = 8 + LoadLE32(file, 4);
    // 8 header bytes and 5 data bytes: this chunk keeps its odd length, unlike frames, which are
    // padded to four.
    ASSERT_EQ(riffEnd + 13, file.size());
    EXPECT_EQ(TagAt(file, riffEnd), "gps1");
    EXPECT_EQ(LoadLE32(file, riffEnd + 4), 5u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + riffEnd + 8));
}

// Past the part limit the file goes on in "RIFF"/"AVIX" parts: no "idx1",
// the main header counts the first part, "dmlh" all frames.
TEST(AviWriter, ExtensionPartsPastThePartLimit) {
    MemoryFileIO io;
    // The second argument is the part limit in bytes, set low so that a few frames are enough to
    // pass it.
    AVIEnc writer(io, 20000);
    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, CodecDescriptor{}, 10, kBackupAudio), 0);
    const Bytes frame(3000, 3);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(writer.WriteVideo(frame), 0);
        if (i % 10 == 9) {
            ASSERT_EQ(writer.WriteAudio(Bytes(1000, 4), {}), 0);
        }
    }
    ASSERT_EQ(writer.Finish(), 0);
    writer.Close();
    const Bytes& file = *io.bytes();

    EXPECT_EQ(FindTag(file, "idx1"), std::string::npos);
    EXPECT_EQ(LoadLE32(file, 44) & 0x10, 0u);
    // The first part ends after the frame that passed 20 000 movie bytes.
    const uint32_t firstFrames = LoadLE32(file, 48);
    // After six frames the part holds 18052 bytes, still under the limit, so the seventh goes in
    // as well; the limit can be exceeded by one chunk.
    EXPECT_EQ(firstFrames, 7u);  // 4 + 7 * 3008 = 21 060 > 20 000
    EXPECT_EQ(LoadLE32(file, 140), firstFrames);
    EXPECT_EQ(LoadLE32(file, 316), 20u);
    const size_t riffEnd = 8 + LoadLE32(file, 4);
    // Walks from part to part by their RIFF sizes; a wrong size makes the next tag check fail or
    // the walk miss the end of the file.
    size_t part = riffEnd;
    uint32_t parts = 0;
    while (part < file.size()) {
        ASSERT_EQ(TagAt(file, part), "RIFF");
        EXPECT_EQ(TagAt(file, part + 8), "AVIX");
        EXPECT_EQ(TagAt(file, part + 12), "LIST");
        // The RIFF size also covers "AVIX" and the list's tag and size, 12 bytes in all. Equality
        // means nothing follows the movie list inside a part.
        EXPECT_EQ(LoadLE32(file, part + 16), LoadLE32(file, part + 4) - 12);
        EXPECT_EQ(TagAt(file, part + 20), "movi");
        part += 8 + LoadLE32(file, part + 4);
        ++parts;
    }
    EXPECT_EQ(part, file.size());
    // The 20 frames split into 7, 7 and 6; the first group is in the main part, which leaves two
    // extension parts.
    EXPECT_EQ(parts, 2u);
}

// Files checked by FFmpeg's own reader: streams, frame count, rate, audio
// format, a clean decode, and every frame read back by AVIDec.
class AviWriterProbe : public ::testing::Test {
protected:
    // Writes `seconds` seconds of 160x120 MJPEG at `fps` with one second of
    // 16-bit mono PCM after each second; `partLimit` small makes AVIX parts.
    void WriteRecording(const std::string& path, uint32_t fps, uint32_t seconds, uint64_t partLimit,
                        std::vector<Bytes>& frames) {
        DiskFileIO io;
        AVIEnc writer(io, partLimit);
        ASSERT_EQ(writer.Open(path, VideoFormatRecord{kVideoFormatMjpeg, 160, 120, 0}, CodecDescriptor{}, fps,
                              AudioFormatRecord{3, 8000}),
                  0);
        for (uint32_t s = 0; s < seconds; ++s) {
            for (uint32_t f = 0; f < fps; ++f) {
                const Bytes& jpeg = TestJpeg(s * fps + f);
                // Keeps the unpadded frames in writing order so that ExpectReadBack can compare
                // against them.
                frames.push_back(jpeg);
                ASSERT_EQ(writer.WriteVideo(jpeg), 0);
            }
            // A 6-byte header and 3 data bytes, the last being the second's number, which ties
            // each block to its audio chunk when read back.
            Bytes user = {'U', 'S', 'R', '1', 3, 0, 'g', 's', static_cast<uint8_t>(s)};
            ASSERT_EQ(writer.WriteAudio(PcmTone(s * 8000, 8000, 8000), user), 0);
        }
        ASSERT_EQ(writer.Finish(), 0);
        writer.Close();
    }

    void ExpectProbe(const std::string& path, uint32_t frames, const std::string& rate) {
        // Has the packets counted by reading the file, so frames in extension parts are included
        // whatever the main header says.
        auto video = ProbeStream(path, "v:0", "-count_packets");
        EXPECT_EQ(video["codec_name"], "mjpeg");
        EXPECT_EQ(video["width"], "160");
        EXPECT_EQ(video["r_frame_rate"], rate);
        EXPECT_EQ(video["nb_read_packets"], std::to_string(frames));
        auto audio = ProbeStream(path, "a:0");
        EXPECT_EQ(audio["codec_name"], "pcm_s16le");
        EXPECT_EQ(audio["sample_rate"], "8000");
        EXPECT_EQ(audio["channels"], "1");
        // Decodes everything and discards the result. At this log level only errors are printed,
        // so empty output means no complaint.
        const CommandResult decode = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f null -");
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.output, "");
    }

    void ExpectReadBack(const std::string& path, const std::vector<Bytes>& frames) {
        DiskFileIO io;
        AVIDec reader(io);
        ASSERT_EQ(reader.Open(path, 1), 0);
        std::unique_ptr<AviVideoFrame> frame;
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_NE(reader.ReadVideo(frame, 0), nullptr) << "frame " << i;
            const Bytes& expected = frames[i];
            // Frames come back with their padding, the size rounded up to a multiple of four (1001
            // becomes 1004), so the comparison below covers only the original bytes.
            ASSERT_EQ(frame->size, (expected.size() + 3) & ~size_t{3}) << "frame " << i;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame->Data().begin())) << "frame " << i;
            EXPECT_EQ(frame->number, i);
        }
        EXPECT_EQ(reader.ReadVideo(frame, 0), nullptr);
        std::unique_ptr<AviAudioFrame> audio;
        // One audio chunk per 25 frames: this helper fits 25 fps recordings only. 75 frames give
        // the seconds 0, 1 and 2.
        for (uint32_t s = 0; s * 25 < frames.size(); ++s) {
            ASSERT_NE(reader.ReadAudio(audio), nullptr) << "second " << s;
            // Timestamps are in nanoseconds, one second apart for each chunk.
            EXPECT_EQ(audio->timestamp, int64_t{s} * 1000000000);
            const Bytes tone = PcmTone(s * 8000, 8000, 8000);
            EXPECT_TRUE(std::equal(tone.begin(), tone.end(), audio->Data().begin(), audio->Data().end()));
            // The reader hands the block back with 12 bytes ahead of the data instead of the 6
            // written: 12 + 3 = 15, and the third data byte is the second's number.
            ASSERT_EQ(audio->userBlockSize, 15u);
            EXPECT_EQ(audio->UserBlock()[12 + 2], s);
        }
        EXPECT_EQ(reader.ReadAudio(audio), nullptr);
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own directory object.
    ScratchDir dir_;
};

TEST_F(AviWriterProbe, SinglePartFile) {
    const std::string path = dir_.File("single.avi");
    std::vector<Bytes> frames;
    WriteRecording(path, 25, 3, AVIEnc::kDefaultPartLimit, frames);
    ExpectProbe(path, 75, "25/1");
    ExpectReadBack(path, frames);
}

TEST_F(AviWriterProbe, ExtensionPartsAreCountedInFull) {
    const std::string path = dir_.File("parts.avi");
    std::vector<Bytes> frames;
    // Each second carries 16000 bytes of audio besides its frames, so four seconds pass a limit of
    // 40000 bytes repeatedly.
    WriteRecording(path, 25, 4, 40000, frames);
    const Bytes file = ReadFile(path);
    size_t parts = 0;
    // Starts each search behind the last match, so that no tag is counted twice.
    for (size_t at = FindTag(file, "AVIX"); at != std::string::npos; at = FindTag(file, "AVIX", at + 4)) ++parts;
    ASSERT_GE(parts, 3u);
    EXPECT_EQ(FindTag(file, "idx1"), std::string::npos);
    ExpectProbe(path, 100, "25/1");
    ExpectReadBack(path, frames);
}
