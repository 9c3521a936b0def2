// KVAVICodec and KVCardAVICodec: the vendor header, the GPS, G-sensor and IQ
// data of recordings made by the recorder simulator (card slots read through
// the card reader, and PC files), and hand-made slots for the edge cases.
#include "base/ByteOrder.h"
#include "container/KVAVICodec.h"
#include "container/KVCardAVICodec.h"
#include "AviTestSupport.h"
#include "mkcard/Adpcm.h"
#include "mkcard/Card.h"
#include "mkcard/PcAvi.h"
#include "storage/DiskFileIO.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace avitest;
using avi::FourCC;
using avi::LoadLE32;
using avi::StoreLE32;

namespace {

// 128 MiB. HandMadeSlot resizes its file to this, and its Recording() leaves out index entries
// that would end behind it.
constexpr uint64_t kSlotSize = 0x8000000;

mkcard::RecordingSpec SampleRecording(int frames = 50, mkcard::PictureSize size = {640, 480}) {
    mkcard::RecordingSpec spec;
    spec.start = mkcard::DateTime{2024, 5, 17, 8, 30, 0};
    spec.frames = frames;
    spec.fps = 25;
    spec.size = size;
    spec.group = 7;
    spec.gsensorSensitivity = {3, 4, 5};
    // Whole seconds, rounded down: 50 frames at 25 per second give 2 seconds of GPS data, and a
    // started second adds none.
    const int seconds = frames / spec.fps;
    spec.gps = mkcard::gpsSamplesAlong(mkcard::Route::cityDrive(), 0, spec.start, spec.fps, seconds,
                                       {mkcard::GpsStatus::A, mkcard::GpsStatus::V});
    spec.gsensor = mkcard::gsensorSamples(mkcard::GSensorTrace{{0.5}}, 0, spec.fps, frames);
    spec.iq = mkcard::iqRecords(spec.fps, frames);
    // Pairs of audio chunk number and payload length. 499 is one more than the longest block
    // ExpectMedia accepts (498), so the second audio chunk is expected to come back without a user
    // block.
    spec.userBlocks = {{0, 10}, {1, 499}};
    return spec;
}

// PCM of one second of the recording's tone, as the backup stores it.
Bytes PcmSecond(mkcard::MediaSource& media, const mkcard::RecordingSpec& spec, int second) {
    // The simulator's tone comes as IMA ADPCM, so it is decoded first and the samples are then
    // laid out low byte first: -2 (0xFFFE) becomes 0xFE, 0xFF.
    const std::vector<int16_t> samples =
        mkcard::decodeImaAdpcm(media.toneChunk(spec.toneHz, spec.toneAmplitude, second));
    Bytes pcm;
    for (int16_t sample : samples) {
        pcm.push_back(static_cast<uint8_t>(sample));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return pcm;
}

bool StartsWith(std::span<const uint8_t> data, const Bytes& prefix) {
    // The size is compared first because std::equal with three iterators would read past the end
    // of shorter data.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Reads every frame and audio chunk of an open reader and checks them
// against the simulator's media (frames may carry zero padding).
void ExpectMedia(AVIDec& reader, mkcard::MediaSource& media, const mkcard::RecordingSpec& spec,
                 const std::function<Bytes(int)>& audioOfSecond) {
    // The reader has to stand at its first frame and first audio chunk, since both loops count
    // from 0. A failed ASSERT leaves this helper, not the test that called it.
    std::unique_ptr<AviVideoFrame> frame;
    for (int f = 0; f < spec.frames; ++f) {
        ASSERT_NE(reader.ReadVideo(frame, 0), nullptr) << "frame " << f;
        const Bytes& jpeg = media.frame(spec.size, static_cast<uint32_t>(f));
        EXPECT_TRUE(StartsWith(frame->Data(), jpeg)) << "frame " << f;
        EXPECT_TRUE(std::all_of(frame->Data().begin() + static_cast<ptrdiff_t>(jpeg.size()), frame->Data().end(),
                                [](uint8_t b) { return b == 0; }));
    }
    // One more read than there are frames has to give null, which shows that the reader has no
    // surplus frames; the audio loop ends the same way.
    EXPECT_EQ(reader.ReadVideo(frame, 0), nullptr);
    std::unique_ptr<AviAudioFrame> audio;
    for (int s = 0; s < spec.frames / spec.fps; ++s) {
        ASSERT_NE(reader.ReadAudio(audio), nullptr) << "second " << s;
        const Bytes expected = audioOfSecond(s);
        // Passing both ends of both ranges makes std::equal compare the lengths too, so unlike a
        // picture an audio chunk may carry no padding.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), audio->Data().begin(), audio->Data().end()));
        uint32_t userLength = 0;
        for (const mkcard::UserBlockSpec& u : spec.userBlocks)
            if (u.afterAudioChunk == s && u.length >= 1 && u.length <= 498)
                userLength = static_cast<uint32_t>(u.length);
        // The block size counts 12 bytes in front of the payload. With SampleRecording's blocks,
        // second 0 gives 10 + 12 = 22 and second 1, whose length of 499 is out of range, gives 0.
        ASSERT_EQ(audio->userBlockSize, userLength == 0 ? 0 : userLength + 12) << "second " << s;
        if (userLength > 0) {
            // The first word of the 12 bytes is the number of the audio chunk. Payload byte k
            // holds second + k, so byte 1, at offset 13, is s + 1.
            EXPECT_EQ(LoadLE32(audio->UserBlock(), 0), static_cast<uint32_t>(s));
            EXPECT_EQ(audio->UserBlock()[12 + 1], static_cast<uint8_t>(s + 1));
        }
    }
    EXPECT_EQ(reader.ReadAudio(audio), nullptr);
}

void ExpectSideData(KVCodecInstance& codec, const mkcard::RecordingSpec& spec) {
    // The raw bytes are compared with the simulator's encoding first; the decoded fields are
    // checked against the specification further down, so an error in decoding shows apart from one
    // in finding the data.
    EXPECT_EQ(codec.GetGPS(), mkcard::encodeGpsSamples(spec.gps));
    GSensorHead gsensorHead;
    const Bytes gsensor = codec.GetGSensor(gsensorHead);
    EXPECT_EQ(gsensor, mkcard::encodeGSensorSamples(spec.gsensor));
    EXPECT_EQ(gsensorHead.length, gsensor.size());
    EXPECT_EQ(gsensorHead.sensitivity, spec.gsensorSensitivity);
    IQHead iqHead;
    const Bytes iq = codec.GetIQ(iqHead);
    EXPECT_EQ(iq, mkcard::encodeIqRecords(spec.iq));
    EXPECT_EQ(std::string(iqHead.tag.begin(), iqHead.tag.end()), "KVIQ");
    EXPECT_EQ(iqHead.length, iq.size());
    EXPECT_EQ(iqHead.value, spec.iqHeadValue);

    const std::vector<GpsSample> samples = DecodeGpsSamples(codec.GetGPS());
    ASSERT_EQ(samples.size(), spec.gps.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].frame, spec.gps[i].frame);
        EXPECT_EQ(samples[i].status, static_cast<uint8_t>(spec.gps[i].status));
        // The recording mixes 'A' and 'V' samples. Position and speed are compared for 'A' alone;
        // for the others the frame number and status have to match.
        if (samples[i].status == 'A') {
            EXPECT_NEAR(samples[i].Latitude(), spec.gps[i].fix.latitude, 1e-4);
            EXPECT_NEAR(samples[i].Longitude(), spec.gps[i].fix.longitude, 1e-4);
            EXPECT_NEAR(samples[i].SpeedKmh(), spec.gps[i].fix.speedKmh, 0.2);
        }
    }
    // If decoding fails, a default sample takes its place, so the checks below can run without
    // reading an empty optional.
    const GSensorSample first = GSensorSample::Decode(gsensor).value_or(GSensorSample{});
    EXPECT_EQ(first.frame, spec.gsensor[0].frame);
    EXPECT_EQ(first.x, spec.gsensor[0].x);
    EXPECT_EQ(first.z, spec.gsensor[0].z);
}

}  // namespace

// A backup file as the simulator writes it: vendor header, side chunks,
// pictures, sound and user blocks.
TEST(KVAVICodecTest, ReadsTheSimulatorsBackupFile) {
    ScratchDir dir;
    const std::string path = dir.File("backup.avi");
    mkcard::MediaSource media(20);
    mkcard::PcAviSpec pc;
    pc.recording = SampleRecording();
    pc.vendor.clusterHigh = 0x0001;
    pc.vendor.clusterLow = 0x2345;
    mkcard::writePcAvi(path, pc, media);

    KVAVICodec codec;
    // Opened with 0 for the header and side data, and again with 1 before the media is read. The
    // tests in this document that read or seek frames open with 1.
    ASSERT_EQ(codec.Open(path, 0), 0);
    const Bytes header = codec.GetHeader();
    const auto expected = mkcard::vendorHeader(pc.recording, pc.vendor);
    ASSERT_EQ(header, Bytes(expected.begin(), expected.end()));
    const std::optional<VendorHeader> decoded = VendorHeader::Decode(header);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 'P');
    EXPECT_EQ(decoded->pictureFormat, kPicture640x480);
    EXPECT_EQ(decoded->framesPerSecond, 25);
    // RecordTime counts years from 2000, so the simulator's 2024 reads back as 24.
    EXPECT_EQ(decoded->startTime, (RecordTime{24, 5, 17, 8, 30, 0}));
    // The simulator's clusterHigh comes back as sizeMiB and its clusterLow as unused30. The value
    // here is whatever the specification set, not a size worked out from the file.
    EXPECT_EQ(decoded->sizeMiB, 0x0001);
    EXPECT_EQ(decoded->group, 7);
    EXPECT_EQ(decoded->unused30, 0x2345);
    EXPECT_EQ(decoded->totalFrames, 50u);
    // Encoding the decoded header again has to give the same bytes, which also covers fields that
    // have no check of their own above.
    EXPECT_EQ(decoded->Encode(), expected);
    ExpectSideData(codec, pc.recording);

    ASSERT_EQ(codec.Open(path, 1), 0);
    ExpectMedia(codec, media, pc.recording, [&](int s) { return PcmSecond(media, pc.recording, s); });
}

// What the backup writes through KVAVICodec is the simulator's PC file, byte
// for byte.
TEST(KVAVICodecTest, WritesTheSameBytesAsTheSimulator) {
    ScratchDir dir;
    mkcard::MediaSource media(20);
    mkcard::PcAviSpec pc;
    pc.recording = SampleRecording();
    // Replaces the 499-byte block. The loop below writes each block it finds, without a range
    // check, and stores the length in one byte with a zero behind it, so lengths here have to stay
    // below 256.
    pc.recording.userBlocks = {{0, 10}, {1, 3}};
    const mkcard::RecordingSpec& spec = pc.recording;
    mkcard::writePcAvi(dir.File("simulator.avi"), pc, media);

    const std::string path = dir.File("backup.avi");
    KVAVICodec codec;
    ASSERT_EQ(codec.Open(path, VideoFormatRecord{kVideoFormatMjpeg, 640, 480, 0}, CodecDescriptor{}, 25,
                         AudioFormatRecord{3, 16160}),
              0);
    for (int f = 0; f < spec.frames; ++f) {
        ASSERT_EQ(codec.WriteVideo(media.frame(spec.size, static_cast<uint32_t>(f))), 0);
        // A second's sound follows its last frame: at 25 frames per second the audio chunks come
        // behind frames 24 and 49, where f / fps gives seconds 0 and 1.
        if ((f + 1) % spec.fps != 0) continue;
        const int second = f / spec.fps;
        Bytes user;
        for (const mkcard::UserBlockSpec& u : spec.userBlocks) {
            if (u.afterAudioChunk != second) continue;
            // Six bytes stand in front of the payload handed to the writer: the tag and a 16-bit
            // length, low byte first. A second without a block passes an empty `user`.
            user = {'U', 'S', 'R', '1', static_cast<uint8_t>(u.length), 0};
            for (int k = 0; k < u.length; ++k) user.push_back(static_cast<uint8_t>(second + k));
        }
        ASSERT_EQ(codec.WriteAudio(PcmSecond(media, spec, second), user), 0);
    }
    // The files are compared byte for byte, so the order of these calls matters: Finish behind the
    // last media chunk, then GPS, G-sensor and IQ data, and the vendor header last.
    ASSERT_EQ(codec.Finish(), 0);
    ASSERT_EQ(codec.WriteGPS(mkcard::encodeGpsSamples(spec.gps)), 0);
    const Bytes gsensor = mkcard::encodeGSensorSamples(spec.gsensor);
    ASSERT_EQ(codec.WriteGSensor(GSensorHead{static_cast<uint32_t>(gsensor.size()), spec.gsensorSensitivity}, gsensor),
              0);
    const Bytes iq = mkcard::encodeIqRecords(spec.iq);
    ASSERT_EQ(codec.WriteIQ(IQHead{{'K', 'V', 'I', 'Q'}, static_cast<uint32_t>(iq.size()), spec.iqHeadValue}, iq), 0);
    ASSERT_EQ(codec.WriteHeader(*VendorHeader::Decode(mkcard::vendorHeader(spec, pc.vendor))), 0);
    // KVAVICodec is a reader as well as a writer, so the call names the writer's Close. It has to
    // come before ReadFile, which opens the finished file by its path.
    codec.AVIEnc::Close();

    const Bytes ours = ReadFile(path);
    const Bytes theirs = ReadFile(dir.File("simulator.avi"));
    ASSERT_EQ(ours.size(), theirs.size());
    // std::mismatch gets no end for the second file, so it relies on the equal sizes asserted
    // above.
    const auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_EQ(mismatch.first, ours.end()) << "first difference at byte " << (mismatch.first - ours.begin());
    // With "-v error" ffmpeg prints nothing but errors, so empty output means that the whole file
    // decoded without one.
    const CommandResult decode = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f null -");
    EXPECT_EQ(decode.output, "");
}

// A copy cut short loses the vendor header (it comes last): the codec
// builds one marked damaged from the AVI's own headers, with the file's
// modification time as the start, and the whole chunks are indexed again,
// so that the frames before the cut play and seek. A file that was never a
// recording of the recorder (no vendor chunks, not cut) still has none.
TEST(KVAVICodecTest, ACopyCutShortIsADamagedRecordingOfItsWholeFrames) {
    ScratchDir dir;
    const std::string path = dir.File("backup.avi");
    mkcard::MediaSource media(20);
    mkcard::PcAviSpec pc;
    pc.recording = SampleRecording(100);
    const mkcard::PcAviLayout layout = mkcard::writePcAvi(path, pc, media);
    const Bytes whole = ReadFile(path);
    // The byte behind video chunk k (its header lies at the "movi" tag + offset).
    std::vector<uint64_t> videoEnds;
    // The first 8 steps over the list's tag and size to "movi", the second over the chunk's own
    // header. A chunk at offset 4 with 1000 data bytes ends 8 + 4 + 8 + 1000 = 1020 bytes behind
    // headerBytes. Audio entries are skipped so that k stays the frame number.
    for (const auto& e : layout.index)
        if (e.id == "00db") videoEnds.push_back(layout.headerBytes + 8 + uint64_t{e.offset} + 8 + e.size);
    ASSERT_EQ(videoEnds.size(), 100u);

    std::tm stamp{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025. A tm_isdst of -1
    // lets mktime find out whether daylight saving time applies.
    stamp.tm_year = 125;  // 2025-03-04 05:06:07, local time
    stamp.tm_mon = 2;
    stamp.tm_mday = 4;
    stamp.tm_hour = 5;
    stamp.tm_min = 6;
    stamp.tm_sec = 7;
    stamp.tm_isdst = -1;
    const std::time_t modified = std::mktime(&stamp);

    struct Case {
        const char* name;
        uint64_t cut;
        uint32_t wholeFrames;
    };
    // A cut 3 bytes before the end of frame 40 leaves frames 0 to 39, so 40 whole ones; a cut
    // exactly at the end of frame 29 keeps that frame too and leaves 30. riffSize + 8 is where the
    // RIFF chunk ends, and 100 bytes before that all pictures are already complete.
    const Case cases[] = {
        {"inside frame 40", videoEnds[40] - 3, 40},
        {"right behind frame 29", videoEnds[29], 30},
        {"inside the index", uint64_t{layout.riffSize} + 8 - 100, 100},
        {"inside the vendor header", layout.fileSize - 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = dir.File("cut.avi");
        {
            // The inner block closes the file before its time is set. Data flushed later would
            // change the modification time again.
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(c.cut));
        }
        // The second entry is the modification time, the one the start time below is checked
        // against; the first is the access time.
        const struct timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, cut.c_str(), times, 0), 0);

        KVAVICodec codec;
        ASSERT_EQ(codec.Open(cut, 0), 0);
        const std::optional<VendorHeader> header = VendorHeader::Decode(codec.GetHeader());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->damage, 1);
        EXPECT_EQ(header->totalFrames, c.wholeFrames);
        EXPECT_EQ(header->framesPerSecond, 25);
        EXPECT_EQ(header->pictureFormat, kPicture640x480);
        EXPECT_EQ(header->startTime, (RecordTime{25, 3, 4, 5, 6, 7}));
        // The recording was made with group 7, but that value was in the lost vendor header, so
        // the header built in its place has 0.
        EXPECT_EQ(header->group, 0);

        ASSERT_EQ(codec.Open(cut, 1), 0);
        EXPECT_EQ(codec.TotalFrames(), c.wholeFrames);
        std::unique_ptr<AviVideoFrame> frame;
        uint32_t frames = 0;
        while (codec.ReadVideo(frame, 0) != nullptr) {
            EXPECT_TRUE(StartsWith(frame->Data(), media.frame(pc.recording.size, frames))) << "frame " << frames;
            ++frames;
        }
        EXPECT_EQ(frames, c.wholeFrames);
        // The loop above has read to the end, so this seek goes backwards. It lands on the first
        // frame of the second that holds the target: 27 / 25 = 1, so frame 25. Even the shortest
        // case keeps 30 frames, so the target exists in each of them.
        EXPECT_EQ(codec.SeekVideo(27), 25);
        ASSERT_NE(codec.ReadVideo(frame, 0), nullptr);
        EXPECT_TRUE(StartsWith(frame->Data(), media.frame(pc.recording.size, 25)));
    }

    // Written over the first file and left whole: no vendor header, no side chunks and no cut, so
    // there is neither a header to find nor a reason to build one.
    mkcard::PcAviSpec foreign = pc;
    foreign.vendorHeaderLength = 0;
    foreign.sideChunks = false;
    mkcard::writePcAvi(path, foreign, media);
    KVAVICodec codec;
    ASSERT_EQ(codec.Open(path, 0), 0);
    EXPECT_TRUE(codec.GetHeader().empty());
}

TEST(KVAVICodecTest, VendorChunkSearch) {
    MemoryFileIO plain;
    {
        // The inner block destroys the writer before the bytes are copied, so `riffOnly` holds
        // whatever the writer leaves behind at its end.
        AVIEnc writer(plain);
        writer.Open("x.avi", VideoFormatRecord{kVideoFormatMjpeg, 64, 48, 0}, CodecDescriptor{}, 25,
                    AudioFormatRecord{});
        writer.WriteVideo(Bytes(8, 1));
        writer.Finish();
    }
    const Bytes riffOnly = *plain.bytes();
    const auto chunk = [](const char(&id)[5], const Bytes& data, uint32_t sizeField) {
        // The size field is given apart from the data so that a case can declare more than it
        // carries.
        Bytes bytes(8 + data.size());
        StoreLE32(bytes, 0, FourCC(id));
        StoreLE32(bytes, 4, sizeField);
        std::copy(data.begin(), data.end(), bytes.begin() + 8);
        return bytes;
    };
    const auto with = [&](std::initializer_list<Bytes> chunks) {
        Bytes file = riffOnly;
        for (const Bytes& c : chunks) file.insert(file.end(), c.begin(), c.end());
        return file;
    };
    const Bytes gps(64, 0x47);
    struct Case {
        const char* name;
        Bytes file;
        size_t gpsSize;
        GSensorHead head;
        bool header = false;  // a vendor header: "kvh1", or one made for a file cut short
    };
    // In the third case the GPS chunk is there but unreachable behind the zero-size chunk, and no
    // header is made, so this does not count as a cut file. In the fourth, 65 declared bytes over
    // 64 real ones overrun the end by a single byte; that alone drops the GPS data and brings a
    // made-up header. A G-sensor head is 4 length bytes and 3 sensitivities: missing bytes read as
    // zero, and bytes behind the seventh are ignored.
    const Case cases[] = {
        {"only the RIFF chunk", riffOnly, 0, {}},
        {"GPS behind another chunk", with({chunk("kvh1", Bytes(36, 1), 36), chunk("gps1", gps, 64)}), 64, {}, true},
        {"a zero-size chunk ends the search", with({chunk("zero", {}, 0), chunk("gps1", gps, 64)}), 0, {}},
        {"a chunk past the end of the file: cut short", with({chunk("gps1", gps, 65)}), 0, {}, true},
        {"a short G-sensor head", with({chunk("gsrh", {9, 0, 0}, 3)}), 0, GSensorHead{9, {}}},
        {"a long G-sensor head", with({chunk("gsrh", {9, 0, 0, 0, 1, 2, 3, 4, 5}, 9)}), 0, GSensorHead{9, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVAVICodec codec(std::make_unique<MemoryFileIO>(std::make_shared<Bytes>(c.file)),
                         std::make_unique<MemoryFileIO>());
        ASSERT_EQ(codec.Open("x.avi", 0), 0);
        EXPECT_EQ(codec.GetGPS().size(), c.gpsSize);
        // Starts with values no case expects, so the comparison shows that GetGSensor overwrites
        // the head even when the file has no G-sensor chunk.
        GSensorHead head{1, {1, 1, 1}};
        EXPECT_TRUE(codec.GetGSensor(head).empty());
        EXPECT_EQ(head, c.head);
        IQHead iqHead;
        EXPECT_TRUE(codec.GetIQ(iqHead).empty());
        EXPECT_EQ(codec.GetHeader().empty(), !c.header);
    }
}

// Card recordings of the simulator, opened by name through the card reader.
class KVCardAVICodecTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share the card, the disk and the media and must leave
    // them unchanged. Slot numbers follow the order of the list below: normal, powerCut,
    // twoChannel, cut are PICT0001 to PICT0004.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        const std::string image = dir_->File("card.img");
        mkcard::Card card = mkcard::Card::create(image, 4);
        recordings_ = new std::vector<mkcard::RecordingSpec>;
        layouts_ = new std::vector<mkcard::RecordingLayout>;

        mkcard::RecordingSpec normal = SampleRecording(200);
        mkcard::RecordingSpec powerCut = SampleRecording(25);
        powerCut.damage.noIndex = true;
        mkcard::RecordingSpec twoChannel = SampleRecording(50, {1440, 240});
        twoChannel.damage.shortSecond = 0;
        mkcard::RecordingSpec cut = SampleRecording(75, {720, 288});
        // 60 of the 75 frames keep their pictures; CutMovieListGivesEmptyFrames counts the other
        // 15 as empty.
        cut.damage.movieListCutAtFrame = 60;
        for (const mkcard::RecordingSpec& spec : {normal, powerCut, twoChannel, cut}) {
            // The recording is stored first because the size of the list then gives the slot
            // number, which starts at 1.
            recordings_->push_back(spec);
            layouts_->push_back(card.writeRecording(static_cast<int>(recordings_->size()), spec));
        }
        media_ = new mkcard::MediaSource(8);

        // The folders for system data, mounts and devices all lie in the scratch folder, and the
        // image is registered explicitly.
        SystemPaths paths{dir_->File("sys"), dir_->File("mounts"), dir_->File("dev")};
        catalogue_ = new DeviceCatalogue(paths);
        ASSERT_EQ(catalogue_->RegisterImage(image), 0);
        disk_ = new QDiskSystem(*catalogue_);
        ASSERT_EQ(disk_->Init(image), 0);
    }

    static void TearDownTestSuite() {
        // The reverse of the order of use: the disk refers to the catalogue and reads the image,
        // which lies in the scratch folder that goes last. If an ASSERT ended the setup early, the
        // remaining pointers are null and deleting them does nothing.
        delete disk_;
        delete catalogue_;
        delete media_;
        delete layouts_;
        delete recordings_;
        delete dir_;
    }

    static mkcard::MediaSource& Media() { return *media_; }
    static QDiskSystem& Disk() { return *disk_; }
    // Slots count from 1, as in the names on the card; 0 would wrap to a huge index.
    static const mkcard::RecordingSpec& Spec(int slot) { return (*recordings_)[static_cast<size_t>(slot - 1)]; }
    static const mkcard::RecordingLayout& Layout(int slot) { return (*layouts_)[static_cast<size_t>(slot - 1)]; }

    // Size in MiB from the index entry before the last.
    static uint16_t ExpectedSizeMiB(int slot) {
        // Needs at least two index entries, as the subtraction would wrap otherwise. For an entry
        // at offset 2 000 000 with 50 000 bytes the sum with the overhead is 2 116 048, which is 2
        // whole MiB.
        const auto& index = Layout(slot).index;
        const auto& entry = index[index.size() - 2];
        return static_cast<uint16_t>((uint64_t{entry.offset} + entry.size + 66048) / 1048576);
    }

    static VendorHeader HeaderOf(KVCardAVICodec& codec) {
        const Bytes bytes = codec.GetHeader();
        EXPECT_EQ(bytes.size(), 36u);
        // A header that cannot be decoded becomes a default one, so the caller's checks still run
        // and report the differing fields.
        return VendorHeader::Decode(bytes).value_or(VendorHeader{});
    }

private:
    static inline ScratchDir* dir_ = nullptr;
    static inline std::vector<mkcard::RecordingSpec>* recordings_ = nullptr;
    static inline std::vector<mkcard::RecordingLayout>* layouts_ = nullptr;
    static inline mkcard::MediaSource* media_ = nullptr;
    static inline DeviceCatalogue* catalogue_ = nullptr;
    static inline QDiskSystem* disk_ = nullptr;
};

TEST_F(KVCardAVICodecTest, HeaderAndSideBlocks) {
    KVCardAVICodec codec(Disk());
    ASSERT_EQ(codec.Open("PICT0001", 0), 0);
    const VendorHeader header = HeaderOf(codec);
    // The backup file's header has 'P' here; a header read from the card has 0 for both status and
    // slot.
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.slot, 0);
    EXPECT_EQ(header.pictureFormat, kPicture640x480);
    EXPECT_EQ(header.framesPerSecond, 25);
    EXPECT_EQ(header.startTime, (RecordTime{24, 5, 17, 8, 30, 0}));
    EXPECT_EQ(header.group, 7);
    EXPECT_EQ(header.damage, 0);
    EXPECT_EQ(header.totalFrames, 200u);
    EXPECT_EQ(header.sizeMiB, ExpectedSizeMiB(1));
    // Guards the comparison above, which would also hold if the expected and the reported size
    // were both 0.
    EXPECT_GE(header.sizeMiB, 1);
    ExpectSideData(codec, Spec(1));

    ASSERT_EQ(codec.Open("PICT0001", 1), 0);
    // On the card the sound is still the simulator's ADPCM chunk, so it is compared as it is,
    // without the decoding that PcmSecond does for backup files.
    ExpectMedia(codec, Media(), Spec(1),
                [&](int s) { return Media().toneChunk(Spec(1).toneHz, Spec(1).toneAmplitude, s); });
}

TEST_F(KVCardAVICodecTest, PowerCutRecordingIsMarkedDamaged) {
    KVCardAVICodec codec(Disk());
    ASSERT_EQ(codec.Open("PICT0002", 0), 0);
    const VendorHeader header = HeaderOf(codec);
    EXPECT_EQ(header.damage, 1);
    // The slot does hold 25 written frames, but without an index the codec reports no frames and
    // no size. The start time still comes out right.
    EXPECT_EQ(header.totalFrames, 0u);
    EXPECT_EQ(header.sizeMiB, 0);
    EXPECT_EQ(header.startTime, (RecordTime{24, 5, 17, 8, 30, 0}));
}

TEST_F(KVCardAVICodecTest, TwoChannelRecordingWithAShortSecond) {
    KVCardAVICodec codec(Disk());
    ASSERT_EQ(codec.Open("PICT0003", 1), 0);
    const VendorHeader header = HeaderOf(codec);
    EXPECT_EQ(header.pictureFormat, kPictureTwoChannel);
    EXPECT_EQ(header.totalFrames, 50u);
    EXPECT_EQ(header.sizeMiB, ExpectedSizeMiB(3));
    // The first second's audio chunk follows frame 23: a seek into the second
    // second lands on frame 23 and delays later frames by two.
    TraceCapture traces;
    EXPECT_EQ(codec.SeekVideo(30), 23);
    // Text() ends the capture, so it has to follow the seek whose trace it looks for.
    EXPECT_NE(traces.Text().find("AVIDec::SeekVideo - Add dummy frames 2 \n"), std::string::npos);
    std::unique_ptr<AviVideoFrame> frame;
    ASSERT_NE(codec.ReadVideo(frame, 0), nullptr);
    EXPECT_TRUE(StartsWith(frame->Data(), Media().frame(Spec(3).size, 23)));
    // Frame 23 plus the two dummy frames makes position 25, and at 40 000 000 ns per frame that is
    // exactly one second.
    EXPECT_EQ(frame->timestamp, 25 * 40'000'000ll);
}

TEST_F(KVCardAVICodecTest, CutMovieListGivesEmptyFrames) {
    KVCardAVICodec codec(Disk());
    ASSERT_EQ(codec.Open("PICT0004", 1), 0);
    // The recording is 720x288; half and full height share one format code.
    EXPECT_EQ(HeaderOf(codec).pictureFormat, kPicture720x576);
    std::unique_ptr<AviVideoFrame> frame;
    int frames = 0;
    int empty = 0;
    // The limit of 1000 ends the loop even if the reader never returned null; the count checked
    // below would then be wrong.
    while (frames < 1000 && codec.ReadVideo(frame, 0) != nullptr) {
        if (frames < 60) {
            EXPECT_TRUE(StartsWith(frame->Data(), Media().frame(Spec(4).size, static_cast<uint32_t>(frames))));
        }
        // A cut frame is still returned, with size 0, so it counts as a frame and as an empty one:
        // 60 + 15 = 75.
        empty += frame->size == 0;
        ++frames;
    }
    EXPECT_EQ(frames, 75);
    EXPECT_EQ(empty, 15);
}

TEST_F(KVCardAVICodecTest, UnknownNameDoesNotOpen) {
    KVCardAVICodec codec(Disk());
    // Open reports failure as 1, and the getters called afterwards have to return nothing rather
    // than stale data.
    EXPECT_EQ(codec.Open("PICT0099", 0), 1);
    EXPECT_TRUE(codec.GetHeader().empty());
    EXPECT_TRUE(codec.GetGPS().empty());
}

// Hand-made slots (a 128 MiB sparse file read through DiskFileIO) for the
// corners the simulator does not make.
class HandMadeSlot : public ::testing::Test {
protected:
    HandMadeSlot() : path_(dir_.File("slot.bin")) {
        // resize_file needs an existing file, so an empty one is created first. The extension
        // reads as zeros, so each field a test does not set is 0.
        std::ofstream(path_, std::ios::binary).close();
        std::filesystem::resize_file(path_, kSlotSize);
        Bytes header(512, 0);
        StoreLE32(header, 0, FourCC("RIFF"));
        StoreLE32(header, 8, FourCC("AVI "));
        Put(0, header);
    }

    void Put(uint64_t at, const Bytes& bytes) {
        // Opening for both reading and writing keeps the contents; `out` alone would truncate the
        // slot to nothing.
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Put32(uint64_t at, uint32_t value) {
        Bytes bytes(4);
        StoreLE32(bytes, 0, value);
        Put(at, bytes);
    }
    void Put8(uint64_t at, uint8_t value) { Put(at, Bytes{value}); }

    // Header fields, and an "idx1" of `entries` entries at L + 508 whose
    // entry before the last ends at movie offset `end`.
    void Recording(uint32_t frames, uint32_t width, uint32_t height, uint32_t movieListSize, uint32_t entries,
                   uint32_t end) {
        // The movie list's size field lies at 504, so its contents start at 508 and the index
        // follows `movieListSize` bytes later: a size of 4 000 000 puts "idx1" at 4 000 508 and
        // its first entry at 4 000 516.
        Put32(48, frames);
        Put32(64, width);
        Put32(68, height);
        Put32(504, movieListSize);
        const uint64_t index = uint64_t{movieListSize} + 508;
        Put32(index, FourCC("idx1"));
        Put32(index + 4, entries * 16);
        // With fewer than two entries there is none before the last, and `entries - 2` would wrap.
        // An index reaching past the slot gets its tag and length but no entry, so the file does
        // not grow.
        if (entries >= 2 && index + 8 + 16 * uint64_t{entries} <= kSlotSize) {
            const uint64_t beforeLast = index + 8 + 16 * uint64_t{entries - 2};
            Put32(beforeLast, FourCC("00dc"));
            // The offset and the 50 000 data bytes add up to `end`, which therefore has to be at
            // least 50 000.
            Put32(beforeLast + 8, end - 50000);
            Put32(beforeLast + 12, 50000);
        }
    }

    void SideBlock(uint64_t at, const char (&tag)[5], uint32_t length, uint32_t headerSize) {
        // `headerSize` has to be at least 8 for the tag and the length; IQ blocks use 12. Payload
        // byte i holds i + 1 cut to 8 bits, so a shifted read shows in the values.
        Bytes block(headerSize + length);
        StoreLE32(block, 0, FourCC(tag));
        StoreLE32(block, 4, length);
        for (uint32_t i = 0; i < length; ++i) block[headerSize + i] = static_cast<uint8_t>(i + 1);
        Put(at, block);
    }

    KVCardAVICodec& Codec() {
        // Each call opens a new codec, which therefore sees what Put has written up to then. It
        // also destroys the one before, so a reference from an earlier call must not be used any
        // more.
        codec_ = std::make_unique<KVCardAVICodec>(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>());
        EXPECT_EQ(codec_->Open(path_, 0), 0);
        return *codec_;
    }

    VendorHeader Header() { return VendorHeader::Decode(Codec().GetHeader()).value_or(VendorHeader{}); }

    ScratchDir dir_;
    std::string path_;
    std::unique_ptr<KVCardAVICodec> codec_;
};

TEST_F(HandMadeSlot, SizeFromTheEntryBeforeTheLast) {
    // 1800 frames (with one audio chunk per second: 1860 entries); the entry
    // before the last ends at movie offset 96 000 000.
    Put8(132, 30);
    Recording(1800, 1280, 720, 96100000, 1860, 96000000);
    const VendorHeader header = Header();
    // (96 000 000 + 66 048) / 1 048 576 is 91.6, rounded down to 91.
    EXPECT_EQ(header.sizeMiB, 91);
    EXPECT_EQ(header.totalFrames, 1800u);
    EXPECT_EQ(header.framesPerSecond, 30);
    EXPECT_EQ(header.pictureFormat, kPicture1280x720);
    EXPECT_EQ(header.damage, 0);
}

// The size is counted in whole MiB of the data's end plus the overhead
// (66 048 bytes): data ending one byte short of a MiB boundary, on it and
// one byte past it. The index's last entry ends further on, so only the
// entry before the last gives these sizes.
TEST_F(HandMadeSlot, SizeNearAMebibyteBoundary) {
    constexpr uint32_t kMiB = 1048576;
    constexpr uint32_t kOverhead = 66048;
    struct Case {
        uint32_t end;
        uint16_t sizeMiB;
    };
    // The first end is 41 876 991; with the overhead that is 41 943 039, one byte short of 40 MiB,
    // so 39. An end at 41 MiB - 1 already gives 41, because the overhead carries it over the
    // boundary.
    const Case cases[] = {
        {40 * kMiB - kOverhead - 1, 39}, {40 * kMiB - kOverhead, 40}, {40 * kMiB - kOverhead + 1, 40},
        {41 * kMiB - kOverhead - 1, 40}, {41 * kMiB - 1, 41},         {41 * kMiB, 41},
    };
    const uint32_t movieListSize = 45 * kMiB;
    const uint32_t entries = 1240;  // 1200 frames and 40 audio chunks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Recording(1200, 640, 480, movieListSize, entries, c.end);
        // This entry ends 4096 + 32 320 = 36 416 bytes behind `c.end`. Taking the size from it
        // would give 40 instead of 39 in the first case.
        const uint64_t last = uint64_t{movieListSize} + 508 + 8 + 16 * uint64_t{entries - 1};
        Put32(last, FourCC("01wb"));
        Put32(last + 8, c.end + 4096);
        Put32(last + 12, 32320);
        EXPECT_EQ(Header().sizeMiB, c.sizeMiB);
    }
}

TEST_F(HandMadeSlot, IndexCornerCases) {
    struct Case {
        const char* name;
        uint32_t frames, movieListSize, entries;
        bool writeIndex;
        uint16_t sizeMiB;
        uint32_t totalFrames;
    };
    // The cases share one slot file and what they write stays there, so each has its own movie
    // list size and looks for its index at a place the earlier ones left alone. 0x7FFFF00 + 508
    // lies 252 bytes past the slot's end. In the fourth case the index starts inside the slot, but
    // its 0x100000 entries of 16 bytes run 516 bytes over the end.
    const Case cases[] = {
        {"index of three entries per frame or more: no size", 10, 4000000, 30, true, 0, 10},
        {"no idx1 tag: damaged", 10, 5000000, 20, false, 0, 0},
        {"index sector past the slot: damaged", 10, 0x7FFFF00, 20, false, 0, 0},
        {"index longer than the slot: no size", 0x100000, 0x7000000, 0x100000, true, 0, 0x100000},
        {"one entry: no entry before the last", 10, 6000000, 1, true, 0, 10},
        {"no frames: damaged", 0, 7000000, 20, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.writeIndex) {
            Recording(c.frames, 640, 480, c.movieListSize, c.entries, 3000000);
        } else {
            // Sets the frame count and the list size but no "idx1", so the place where the index
            // should be still holds zeros or lies outside the slot.
            Put32(48, c.frames);
            Put32(504, c.movieListSize);
        }
        const VendorHeader header = Header();
        EXPECT_EQ(header.sizeMiB, c.sizeMiB);
        EXPECT_EQ(header.totalFrames, c.totalFrames);
        // In this table a frame total of 0 stands for the damaged cases, so damage needs no column
        // of its own; a missing size alone does not mark a recording as damaged.
        EXPECT_EQ(header.damage, c.totalFrames == 0 ? 1 : 0);
    }
}

TEST_F(HandMadeSlot, PictureFormatCodes) {
    struct Case {
        uint32_t width, height;
        uint8_t code;
    };
    // Full and half heights share a code, as 720x480 and 720x240 do with 3. 1440x240 is a
    // two-channel picture, while 1440x288 has no code and gives 0, like any size outside the
    // table's coded ones.
    const Case cases[] = {
        {1280, 720, 1}, {640, 480, 2},  {720, 480, 3}, {720, 240, 3}, {720, 576, 4},  {720, 288, 4},
        {1280, 480, 5}, {1440, 240, 5}, {640, 360, 6}, {640, 390, 6}, {1440, 288, 0}, {320, 240, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureFormatOf(c.width, c.height), c.code) << c.width << "x" << c.height;
    }
    // The table calls the function directly; this checks that the codec takes width and height
    // from these header fields and uses the same mapping.
    Put32(64, 1440);
    Put32(68, 240);
    EXPECT_EQ(Header().pictureFormat, kPictureTwoChannel);
}

TEST_F(HandMadeSlot, SideBlockCorners) {
    // Two GPS samples in one sector.
    SideBlock(KVCardAVICodec::kGpsBlockOffset, "KVGI", 64, 8);
    // A GPS sample takes 32 bytes, so 64 bytes hold two.
    EXPECT_EQ(DecodeGpsSamples(Codec().GetGPS()).size(), 2u);
    // The tag decides, whatever the length says.
    SideBlock(KVCardAVICodec::kGpsBlockOffset, "KVGX", 64, 8);
    EXPECT_TRUE(Codec().GetGPS().empty());
    // A length running past the slot.
    SideBlock(KVCardAVICodec::kGSensorBlockOffset, "KVGS", 0, 8);
    // SideBlock writes the bare header and the length is replaced afterwards. Asking it for
    // 0x10000 bytes would write that payload and make the file longer than the slot.
    Put32(KVCardAVICodec::kGSensorBlockOffset + 4, 0x10000);
    GSensorHead head;
    EXPECT_TRUE(Codec().GetGSensor(head).empty());
    // IQ data whose 12-byte header pushes it across a sector boundary.
    SideBlock(KVCardAVICodec::kIQBlockOffset, "KVIQ", 501, 12);
    IQHead iqHead;
    const Bytes iq = Codec().GetIQ(iqHead);
    ASSERT_EQ(iq.size(), 501u);
    // 12 + 501 = 513 bytes, so the last payload byte is the first of the second sector. It holds
    // 501 cut to 8 bits, which is 245.
    EXPECT_EQ(iq.back(), static_cast<uint8_t>(501));
    EXPECT_EQ(iqHead.length, 501u);
}

TEST_F(HandMadeSlot, SideBlocksEndAtTheSlotsEndWhateverLiesBehindIt) {
    // A window longer than a slot, as a damaged table entry's size gives it:
    // the lengths still have to fit the slot (no 3.75 GiB buffer).
    std::filesystem::resize_file(path_, 0x100000000);
    // The same block as in SideBlockCorners, but now the declared length fits the 4 GiB file, so
    // the size of the slot is what has to reject it.
    SideBlock(KVCardAVICodec::kGSensorBlockOffset, "KVGS", 0, 8);
    Put32(KVCardAVICodec::kGSensorBlockOffset + 4, 0x10000);
    GSensorHead head;
    EXPECT_TRUE(Codec().GetGSensor(head).empty());
    SideBlock(KVCardAVICodec::kGpsBlockOffset, "KVGI", 0, 8);
    Put32(KVCardAVICodec::kGpsBlockOffset + 4, 0xF0000000);
    EXPECT_TRUE(Codec().GetGPS().empty());
    SideBlock(KVCardAVICodec::kGpsBlockOffset, "KVGI", 64, 8);
    EXPECT_EQ(DecodeGpsSamples(Codec().GetGPS()).size(), 2u) << "a block inside the slot still reads";
}
