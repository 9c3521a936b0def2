// AVI files as the PC side holds them: the backup layout read by ffprobe, and
// the vendor chunks behind the RIFF walked chunk by chunk.
#include "TestSupport.h"

#include "mkcard/PcAvi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace mkcard::test {
namespace {

// Writes AVI files with writePcAvi into a scratch directory and judges them from two sides:
// ffprobe and ffmpeg must accept the streams, and the raw bytes must match fixed offsets and the
// layout the writer returned. backupSpec supplies a two-second recording that the later cases
// alter before writing. trailingChunks turns what follows the RIFF chunk into pairs of id and
// data, so that order, presence and content can be compared.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The top-level chunks behind the RIFF chunk, by id, in file order.
std::vector<std::pair<std::string, Bytes>> trailingChunks(const Bytes& file) {
    std::vector<std::pair<std::string, Bytes>> out;
    // The RIFF size at byte 4 leaves out its own 8 header bytes, so they are added to reach the
    // first byte behind it.
    size_t at = 8 + get32(file, 4);
    while (at + 8 <= file.size()) {
        const uint32_t size = get32(file, at + 4);
        out.emplace_back(
            std::string(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at + 4)),
            Bytes(file.begin() + static_cast<ptrdiff_t>(at + 8), file.begin() + static_cast<ptrdiff_t>(at + 8 + size)));
        // Steps by the bare size without rounding up to an even number, because these chunks are
        // packed: the 7-byte gsrh puts the next header 15 bytes further on.
        at += 8 + size;
    }
    return out;
}

PcAviSpec backupSpec() {
    PcAviSpec spec;
    RecordingSpec& r = spec.recording;
    r.start = {2024, 5, 17, 17, 52, 0};
    r.frames = 50;
    r.fps = 25;
    r.size = {1280, 720};
    r.group = 2;
    r.gsensorSensitivity = {6, 7, 8};
    r.gps = gpsSamplesAlong(Route::cityDrive(), 120, r.start, 25, 2, {GpsStatus::A});
    r.gsensor = gsensorSamples(GSensorTrace{{130}}, 120, 25, 50);
    r.iq = iqRecords(25, 50);
    // Audio chunk counted from zero, then length: 20 bytes behind the second chunk, which exists
    // because 50 frames at 25 fps make two seconds.
    r.userBlocks = {{1, 20}};
    spec.vendor.protection = 0x08;
    spec.vendor.clusterLow = 0x1003;
    return spec;
}

TEST(PcAvi, BackupLayoutReadsWithFfprobe) {
    ScratchDir dir;
    const std::string path = dir.File("backup-0.avi");
    MediaSource media;
    const PcAviSpec spec = backupSpec();
    const PcAviLayout layout = writePcAvi(path, spec, media);

    // With -count_frames ffprobe reads the stream through, so nb_read_frames counts pictures found
    // and is not a header field.
    const auto probe =
        run("ffprobe -v error -count_frames -show_entries "
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels,sample_fmt "
            "-of default=noprint_wrappers=1 " +
            quoted(path));
    EXPECT_EQ(probe.exitCode, 0);
    // Matched as one run of text, so the fields must stand next to each other in ffprobe's own
    // order, which differs from the order requested: sample_fmt comes before sample_rate below.
    EXPECT_NE(probe.output.find("codec_name=mjpeg\nwidth=1280\nheight=720\nr_frame_rate=25/1\nnb_read_frames=50\n"),
              std::string::npos)
        << probe.output;
    EXPECT_NE(probe.output.find("codec_name=pcm_s16le\nsample_fmt=s16\nsample_rate=16160\nchannels=1\n"),
              std::string::npos)
        << probe.output;
    const auto decode = run("ffmpeg -nostdin -v error -i " + quoted(path) + " -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");

    const Bytes file = readFile(path);
    ASSERT_EQ(file.size(), layout.fileSize);
    EXPECT_EQ(get32(file, 48), 50u);
    EXPECT_EQ(get32(file, 44), 0x10u);
    EXPECT_EQ(std::string(file.begin() + 320, file.begin() + 324), "LIST");
    EXPECT_EQ(std::string(file.begin() + 328, file.begin() + 332), "movi");
    EXPECT_EQ(get32(file, 4), layout.riffSize);
    EXPECT_EQ(get32(file, 316), 50u);  // dmlh
    // 50 pictures and 2 audio chunks; an audio entry follows the 25 pictures of its second, so
    // audio sits at positions 25 and 51.
    ASSERT_EQ(layout.index.size(), 52u);
    EXPECT_EQ(layout.index[0].offset, 4u);
    EXPECT_EQ(layout.index[0].flags, 0x12u);
    EXPECT_EQ(layout.index[25].id, "01wb");
    EXPECT_EQ(layout.index[25].flags, 0u);
    // One second of 16-bit mono: 16160 samples of 2 bytes.
    EXPECT_EQ(layout.index[25].size, 32320u);
    for (const auto& e : layout.index) {
        // Index offsets count from the "movi" id at byte 328, so the first entry's 4 leads to byte
        // 332.
        const size_t chunk = 328 + e.offset;
        EXPECT_EQ(
            std::string(file.begin() + static_cast<ptrdiff_t>(chunk), file.begin() + static_cast<ptrdiff_t>(chunk + 4)),
            e.id);
        EXPECT_EQ(get32(file, chunk + 4), e.size);
    }
    // The user block follows the second audio chunk's data, outside its size.
    const size_t behind = 328 + layout.index[51].offset + 8 + 32320;
    EXPECT_EQ(
        std::string(file.begin() + static_cast<ptrdiff_t>(behind), file.begin() + static_cast<ptrdiff_t>(behind + 4)),
        "USR1");
    EXPECT_EQ(get16(file, behind + 4), 20u);

    const auto chunks = trailingChunks(file);
    std::vector<std::string> ids;
    for (const auto& [id, data] : chunks) ids.push_back(id);
    // Compared as a list, since the map built next loses the file order and would drop a repeated
    // id.
    EXPECT_EQ(ids, (std::vector<std::string>{"gps1", "gsrh", "gsr1", "iqdh", "iqd1", "kvh1"}));
    std::map<std::string, Bytes> byId(chunks.begin(), chunks.end());
    EXPECT_EQ(byId["gps1"], encodeGpsSamples(spec.recording.gps));
    // A four-byte size of gsr1, low byte first, then the three sensitivities. Writing the size as
    // one byte and three zeros holds while gsr1 stays below 256 bytes.
    EXPECT_EQ(byId["gsrh"], (Bytes{static_cast<uint8_t>(byId["gsr1"].size()), 0, 0, 0, 6, 7, 8}));
    EXPECT_EQ(byId["gsr1"], encodeGSensorSamples(spec.recording.gsensor));
    EXPECT_EQ(byId["iqdh"].size(), 12u);
    EXPECT_EQ(std::string(byId["iqdh"].begin(), byId["iqdh"].begin() + 4), "KVIQ");
    EXPECT_EQ(byId["iqd1"], encodeIqRecords(spec.recording.iq));

    const Bytes& v = byId["kvh1"];
    ASSERT_EQ(v.size(), 36u);
    EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "0040");
    EXPECT_EQ(v[4], 'P');
    EXPECT_EQ(v[15], 1);  // 1280x720
    EXPECT_EQ(v[16], 0);
    EXPECT_EQ(v[17], 25);
    EXPECT_EQ(Bytes(v.begin() + 18, v.begin() + 24), (Bytes{24, 5, 17, 17, 52, 0}));
    EXPECT_EQ(v[26], 0x08);
    EXPECT_EQ(v[27], 0);
    EXPECT_EQ(get16(v, 28), 2u);
    EXPECT_EQ(get16(v, 30), 0x1003u);
    EXPECT_EQ(get32(v, 32), 50u);
}

TEST(PcAvi, OldFormatAndMissingVendorData) {
    ScratchDir dir;
    MediaSource media;
    struct Case {
        int headerLength;
        bool sideChunks;
        std::vector<std::string> ids;
    };
    // The two switches act separately: length 0 drops kvh1 alone, and sideChunks false drops the
    // other five.
    const std::vector<Case> cases = {
        {32, true, {"gps1", "gsrh", "gsr1", "iqdh", "iqd1", "kvh1"}},
        {0, true, {"gps1", "gsrh", "gsr1", "iqdh", "iqd1"}},
        {36, false, {"kvh1"}},
        {0, false, {}},
    };
    for (const Case& c : cases) {
        PcAviSpec spec = backupSpec();
        spec.recording.frames = 25;
        spec.vendorHeaderLength = c.headerLength;
        spec.sideChunks = c.sideChunks;
        const std::string path = dir.File("file.avi");
        writePcAvi(path, spec, media);
        std::vector<std::string> ids;
        for (const auto& [id, data] : trailingChunks(readFile(path))) {
            ids.push_back(id);
            if (id == "kvh1") {
                EXPECT_EQ(data.size(), static_cast<size_t>(c.headerLength));
            }
        }
        EXPECT_EQ(ids, c.ids) << c.headerLength << " " << c.sideChunks;
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(path)).output,
                  "mjpeg\npcm_s16le\n");
    }
    PcAviSpec bad = backupSpec();
    // The lengths 0, 32 and 36 are accepted above; one byte more than the longest must throw.
    bad.vendorHeaderLength = 37;
    EXPECT_THROW(writePcAvi(dir.File("bad.avi"), bad, media), MkcardError);
}

TEST(PcAvi, FormatCodesAsTheBackupFillsThemIn) {
    EXPECT_EQ(backupFormatCode({1280, 720}), 1);
    EXPECT_EQ(backupFormatCode({640, 480}), 2);
    EXPECT_EQ(backupFormatCode({1280, 480}), 5);
    EXPECT_EQ(backupFormatCode({640, 360}), 6);
    // A size without a code of its own yields 0 and does not throw.
    EXPECT_EQ(backupFormatCode({1440, 240}), 0);
    EXPECT_EQ(backupFormatCode({720, 288}), 0);
}

}  // namespace
}  // namespace mkcard::test
