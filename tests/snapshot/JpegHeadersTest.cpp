// The snapshot headers byte by byte, the GPS rationals, the Huffman tables
// against FFmpeg's own copy of them, and the walk over a picture's leading
// segments.
#include "SnapshotTestSupport.h"

#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/JpegHeaders.h"

#include "support/TestJpeg.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

enum class Header { Plain, Gps };

struct HeaderField {
    Header header;
    size_t offset;
    Bytes bytes;
    const char* what;
};

// Latitude -33.5 = S 33 30 0.00; longitude 12.515625 = E 12 30 56.25 (all
// exact in binary); speed 57.36 km/h = 573/10; 2024-05-17 08:30:00 UTC.
const GpsFix kFix{-33.5, 12.515625, 57.36, 1715934600};

Bytes DateTimeField(int64_t time) {
    const auto text = ExifDateTime(time);
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

const std::vector<HeaderField>& HeaderFields() {
    static const std::vector<HeaderField> fields = {
        {Header::Plain, 0, {0xFF, 0xD8}, "start of image"},
        {Header::Plain, 2, {0xFF, 0xE0, 0x00, 0x10}, "APP0, length 16"},
        {Header::Plain, 6, Text(std::string_view("JFIF\0", 5)), "JFIF identifier"},
        {Header::Plain, 11, {1, 1}, "JFIF version 1.1"},
        {Header::Plain, 13, {0}, "units 0"},
        {Header::Plain, 14, {0, 1, 0, 1}, "densities 1 and 1"},
        {Header::Plain, 18, {0, 0}, "no thumbnail"},
        {Header::Plain, 20, {0xFF, 0xC4, 0x01, 0xA2}, "DHT, length 418"},
        {Header::Plain, 24, {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, "luminance DC, class 0 id 0"},
        {Header::Plain, 53, {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, "chrominance DC, class 0 id 1"},
        {Header::Plain, 82, {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}, "luminance AC, class 1 id 0"},
        {Header::Plain, 261, {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, "chrominance AC, class 1 id 1"},
        {Header::Plain, 438, {0xF9, 0xFA}, "last symbols"},

        {Header::Gps, 0, {0xFF, 0xD8}, "start of image"},
        {Header::Gps, 2, {0xFF, 0xE0, 0x00, 0x10}, "APP0, length 16"},
        {Header::Gps, 6, Text(std::string_view("JFIF\0", 5)), "JFIF identifier"},
        {Header::Gps, 11, {1, 2, 2, 0, 0, 0, 0, 0, 0}, "version 1.2, units 2, densities 0, no thumbnail"},
        {Header::Gps, 20, {0xFF, 0xE1, 0x00, 0xE6}, "APP1, length 230"},
        {Header::Gps, 24, Text(std::string_view("Exif\0\0", 6)), "Exif identifier"},
        {Header::Gps, 30, {'I', 'I', 42, 0, 8, 0, 0, 0}, "TIFF header, IFD 0 at 8"},
        {Header::Gps, 38, {2, 0}, "IFD 0: two entries"},
        {Header::Gps, 40, {0x69, 0x87, 4, 0, 1, 0, 0, 0, 184, 0, 0, 0}, "Exif IFD pointer, LONG 1 = 184"},
        {Header::Gps, 52, {0x25, 0x88, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0}, "GPS IFD pointer, LONG 1 = 38"},
        {Header::Gps, 64, {0, 0, 0, 0}, "IFD 0: no next IFD"},
        {Header::Gps, 68, {7, 0}, "GPS IFD: seven entries"},
        {Header::Gps, 70, {0, 0, 1, 0, 4, 0, 0, 0, 2, 2, 0, 0}, "GPS version, BYTE 4 = 2.2.0.0"},
        {Header::Gps, 82, {1, 0, 2, 0, 2, 0, 0, 0, 'S', 0, 0, 0}, "latitude reference, ASCII 2"},
        {Header::Gps, 94, {2, 0, 5, 0, 3, 0, 0, 0, 128, 0, 0, 0}, "latitude, RATIONAL 3 at 128"},
        {Header::Gps, 106, {3, 0, 2, 0, 2, 0, 0, 0, 'E', 0, 0, 0}, "longitude reference, ASCII 2"},
        {Header::Gps, 118, {4, 0, 5, 0, 3, 0, 0, 0, 152, 0, 0, 0}, "longitude, RATIONAL 3 at 152"},
        {Header::Gps, 130, {12, 0, 2, 0, 2, 0, 0, 0, 'K', 0, 0, 0}, "speed reference, ASCII 2"},
        {Header::Gps, 142, {13, 0, 5, 0, 1, 0, 0, 0, 176, 0, 0, 0}, "speed, RATIONAL 1 at 176"},
        {Header::Gps, 154, {0, 0, 0, 0}, "GPS IFD: no next IFD"},
        {Header::Gps,
         158,
         {33, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0},
         "latitude 33/1 30/1 0/100 (TIFF offset 128)"},
        {Header::Gps,
         182,
         {12, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 0xF9, 0x15, 0, 0, 100, 0, 0, 0},
         "longitude 12/1 30/1 5625/100 (TIFF offset 152)"},
        {Header::Gps, 206, {0x3D, 0x02, 0, 0, 10, 0, 0, 0}, "speed 573/10 (TIFF offset 176)"},
        {Header::Gps, 214, {1, 0}, "Exif IFD: one entry"},
        {Header::Gps, 216, {0x03, 0x90, 2, 0, 20, 0, 0, 0, 202, 0, 0, 0}, "DateTimeOriginal, ASCII 20 at 202"},
        {Header::Gps, 228, {0, 0, 0, 0}, "Exif IFD: no next IFD"},
        {Header::Gps, 232, DateTimeField(kFix.time), "the date and time (TIFF offset 202)"},
        {Header::Gps, 252, {0xFF, 0xC4, 0x01, 0xA2}, "DHT, length 418"},
        {Header::Gps, 670, {0xF9, 0xFA}, "last symbols"},
    };
    return fields;
}

TEST(JpegHeadersTest, EveryFieldOfBothHeadersIsWhereItBelongs) {
    const PlainJpegHeader plain = MakePlainJpegHeader();
    const GpsJpegHeader gps = MakeGpsJpegHeader(kFix);
    for (const HeaderField& field : HeaderFields()) {
        const uint8_t* bytes = field.header == Header::Plain ? plain.data() : gps.data();
        const size_t size = field.header == Header::Plain ? plain.size() : gps.size();
        ASSERT_LE(field.offset + field.bytes.size(), size) << field.what;
        EXPECT_EQ(Bytes(bytes + field.offset, bytes + field.offset + field.bytes.size()), field.bytes)
            << (field.header == Header::Plain ? "plain" : "GPS") << " header at " << field.offset << ": " << field.what;
    }
    const auto dht = JpegHuffmanSegment();
    EXPECT_TRUE(std::equal(dht.begin(), dht.end(), plain.begin() + 20));
    EXPECT_TRUE(std::equal(dht.begin(), dht.end(), gps.begin() + 252));
}

// FFmpeg's encoder writes the Annex K tables itself when asked for its
// default Huffman tables: the same four tables in the same order.
TEST(JpegHeadersTest, HuffmanSegmentEqualsFfmpegsDefaultTables) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    ASSERT_NE(codec, nullptr);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = 16;
    context->height = 16;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->time_base = {1, 25};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "huffman", "default", 0);
    const int opened = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    ASSERT_GE(opened, 0);
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUVJ422P;
    frame->width = 16;
    frame->height = 16;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 16; ++y) std::fill_n(frame->data[p] + y * frame->linesize[p], p == 0 ? 16 : 8, 128);
    PacketPtr packet(av_packet_alloc());
    ASSERT_GE(avcodec_send_frame(context.get(), frame.get()), 0);
    ASSERT_GE(avcodec_receive_packet(context.get(), packet.get()), 0);

    const Bytes jpeg(packet->data, packet->data + packet->size);
    const Bytes dhtMarker = {0xFF, 0xC4};
    const auto at = std::search(jpeg.begin(), jpeg.end(), dhtMarker.begin(), dhtMarker.end());
    ASSERT_NE(at, jpeg.end());
    ASSERT_GE(jpeg.end() - at, static_cast<ptrdiff_t>(kJpegHuffmanSegmentSize));
    const auto ours = JpegHuffmanSegment();
    EXPECT_EQ(Bytes(at, at + kJpegHuffmanSegmentSize), Bytes(ours.begin(), ours.end()));
}

TEST(JpegHeadersTest, PositionsAreTruncatedDegreesMinutesAndHundredthsOfSeconds) {
    struct Case {
        double value;
        std::array<uint32_t, 3> dmsHundredths;
    };
    const Case cases[] = {
        {-33.5, {33, 30, 0}},
        {0, {0, 0, 0}},
        {12.515625, {12, 30, 5625}},           // 12 + 33/64: 30.9375 minutes, 56.25 seconds
        {-179.999755859375, {179, 59, 5912}},  // just below 180: 59.12109375 seconds, every part truncated
        {25.0000125, {25, 0, 4}},              // 0.045 seconds: hundredths, not whole seconds
        {std::nan(""), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto dms = GpsDegreesMinutesSeconds(c.value);
        const std::array<uint32_t, 3> denominators = {1, 1, 100};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(dms[i].numerator, c.dmsHundredths[i]) << c.value << " part " << i;
            EXPECT_EQ(dms[i].denominator, denominators[i]) << c.value << " part " << i;
        }
    }
    EXPECT_EQ(GpsSpeedRational(57.36), (GpsRational{573, 10}));
    EXPECT_EQ(GpsSpeedRational(0), (GpsRational{0, 10}));
    EXPECT_EQ(GpsSpeedRational(-3), (GpsRational{0, 10}));
}

TEST(JpegHeadersTest, DateAndTimeAreTheFramesLocalTime) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
    ::tzset();
    const auto text = ExifDateTime(1715934600);
    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(std::string(text.begin(), text.end()), "2024:05:17 10:30:00");
}

TEST(JpegHeadersTest, ReferencesAreNorthAndEastOnlyAboveZero) {
    struct Case {
        double latitude;
        double longitude;
        char latitudeRef;
        char longitudeRef;
    };
    const Case cases[] = {{51.5, 7.25, 'N', 'E'}, {0, 0, 'S', 'W'}, {-0.001, -120, 'S', 'W'}, {1e-9, 1e-9, 'N', 'E'}};
    for (const Case& c : cases) {
        const GpsJpegHeader header = MakeGpsJpegHeader({c.latitude, c.longitude, 0});
        EXPECT_EQ(header[90], c.latitudeRef) << c.latitude;
        EXPECT_EQ(header[114], c.longitudeRef) << c.longitude;
    }
}

TEST(JpegHeadersTest, BodyStartsBehindTheLeadingJfifAndCommentSegments) {
    const Bytes soi = {0xFF, 0xD8};
    const Bytes jfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    const Bytes oldComment = {0xFF, 0xFE, 0x00, 0x0D, 'L', 'a', 'v', 'c', '5', '3', '.', '7', '.', '0', 0};
    const Bytes avi1 = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes dqt = {0xFF, 0xDB, 0x00, 0x04, 1, 2};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // FFmpeg's encoder: a comment with its version unless bit-exact, and
    // JFIF only when the picture has a sample aspect ratio.
    const Bytes withComment = orb_test::FlatJpeg(32, 16, {100, 128, 128}, false);
    const Bytes bitExact = orb_test::FlatJpeg(32, 16, {100, 128, 128}, true);
    ASSERT_EQ(std::string(withComment.begin() + 6, withComment.begin() + 10), "Lavc");
    const size_t commentEnd = 4 + (withComment[4] << 8 | withComment[5]);
    const Bytes comment(withComment.begin() + 2, withComment.begin() + static_cast<ptrdiff_t>(commentEnd));

    struct Case {
        const char* what;
        Bytes jpeg;
        std::optional<size_t> body;
    };
    const std::vector<Case> cases = {
        {"JFIF (the recorder's frames)", join({soi, jfif, dqt}), 20},
        {"old FFmpeg: a 15-byte Lavc comment", join({soi, oldComment, dqt}), 17},
        {"FFmpeg today: its Lavc comment", withComment, commentEnd},
        {"FFmpeg today with an aspect ratio: JFIF and comment", join({soi, jfif, comment, dqt}), 20 + comment.size()},
        {"FFmpeg, bit-exact: tables right after the start", bitExact, 2},
        {"another APP0 stays", join({soi, avi1, dqt}), 2},
        {"JFIF, then another APP0", join({soi, jfif, avi1, dqt}), 20},
        {"not a JPEG", join({dqt, dqt}), std::nullopt},
        {"a comment running past the end", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x40, 'L'}, std::nullopt},
        {"a comment length below 2", join({soi, Bytes{0xFF, 0xFE, 0x00, 0x01}, dqt}), std::nullopt},
        {"nothing behind the segments", join({soi, jfif}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(JpegBodyOffset(c.jpeg), c.body) << c.what;
}

}  // namespace
