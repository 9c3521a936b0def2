// The AVI records shared by the reader (AVIDec) and the writer (AVIEnc):
// chunk tags, the main header "avih", the stream header "strh", the bitmap
// and wave formats "strf", the "idx1" entry, and the format codes that the
// rest of the player uses in place of the raw headers.
//
// Each record decodes from and encodes to its little-endian bytes; Decode
// takes however many bytes the file held and treats missing ones as zero.
#pragma once

#include "base/ByteOrder.h"

#include <array>
#include <cstdint>
#include <span>

namespace avi {

inline constexpr uint32_t kRiff = FourCC("RIFF");
inline constexpr uint32_t kList = FourCC("LIST");
inline constexpr uint32_t kFormAvi = FourCC("AVI ");
inline constexpr uint32_t kFormAvix = FourCC("AVIX");
inline constexpr uint32_t kHdrl = FourCC("hdrl");
inline constexpr uint32_t kStrl = FourCC("strl");
inline constexpr uint32_t kOdml = FourCC("odml");
inline constexpr uint32_t kMovi = FourCC("movi");
inline constexpr uint32_t kAvih = FourCC("avih");
inline constexpr uint32_t kStrh = FourCC("strh");
inline constexpr uint32_t kStrf = FourCC("strf");
inline constexpr uint32_t kDmlh = FourCC("dmlh");
inline constexpr uint32_t kIdx1 = FourCC("idx1");
inline constexpr uint32_t kVids = FourCC("vids");
inline constexpr uint32_t kAuds = FourCC("auds");
inline constexpr uint32_t kVideoChunk = FourCC("00db");
inline constexpr uint32_t kCompressedVideoChunk = FourCC("00dc");
inline constexpr uint32_t kAudioChunk = FourCC("01wb");
inline constexpr uint32_t kUserBlockTag = FourCC("USR1");

inline constexpr uint32_t kHandlerMjpeg = FourCC("MJPG");
inline constexpr uint32_t kHandlerH264 = FourCC("H264");

// "idx1" flag of a key frame.
inline constexpr uint32_t kKeyFrameFlag = 0x10;
// Main header flag: the file has an "idx1" index.
inline constexpr uint32_t kHasIndexFlag = 0x10;

inline bool IsVideoChunk(uint32_t id) { return id == kVideoChunk || id == kCompressedVideoChunk; }

// "avih", 56 bytes.
struct MainHeader {
    static constexpr size_t kSize = 56;
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<uint32_t, 4> reserved{};

    static MainHeader Decode(std::span<const uint8_t> bytes);
    void Encode(ByteWriter& out) const;
};

// "strh" as the recorder writes it: 48 bytes (no frame rectangle).
struct StreamHeader {
    static constexpr size_t kSize = 48;
    uint32_t type = 0;
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;

    static StreamHeader Decode(std::span<const uint8_t> bytes);
    void Encode(ByteWriter& out) const;
};

// Video "strf": the 40-byte bitmap header.
struct BitmapHeader {
    static constexpr size_t kSize = 40;
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;

    static BitmapHeader Decode(std::span<const uint8_t> bytes);
    void Encode(ByteWriter& out) const;
};

// Audio "strf": the first 16 bytes of a wave format.
struct WaveFormat {
    static constexpr size_t kSize = 16;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    static WaveFormat Decode(std::span<const uint8_t> bytes);
    void Encode(ByteWriter& out) const;
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatAdpcm = 2;
inline constexpr uint16_t kWaveFormatImaAdpcm = 17;

// One "idx1" entry, 16 bytes. The offset counts from the "movi" tag of the
// first movie list, so the first chunk of a file has offset 4.
struct IndexEntry {
    static constexpr size_t kSize = 16;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;

    static IndexEntry Decode(std::span<const uint8_t> bytes);
    void Encode(ByteWriter& out) const;
};

// The first N bytes of a record, zero-filled where the file held fewer; the
// Decode functions above all follow this rule for short records.
template <size_t N>
std::array<uint8_t, N> ZeroPadded(std::span<const uint8_t> bytes) {
    std::array<uint8_t, N> padded{};
    for (size_t i = 0; i < N && i < bytes.size(); ++i) padded[i] = bytes[i];
    return padded;
}

}  // namespace avi

// Video format codes.
inline constexpr int32_t kVideoFormatNone = 0;
inline constexpr int32_t kVideoFormatRgb15 = 3;
inline constexpr int32_t kVideoFormatRgb24 = 7;
inline constexpr int32_t kVideoFormatMjpeg = 16;
inline constexpr int32_t kVideoFormatH264 = 19;

// Video format record: what the players need to know of the picture.
struct VideoFormatRecord {
    int32_t format = kVideoFormatNone;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
};

// Audio format record: the audio format code and the sample rate.
//
// Codes: 1 "8bit mono", 2 "8bit stereo", 3 "16bit mono (LE)",
// 4 "16bit stereo (LE)" (5 and 6 are 16-bit mono and stereo for the writer);
// 0 means no usable audio.
struct AudioFormatRecord {
    int32_t format = 0;
    int32_t sampleRate = 0;
};

// Video format record of a stream: code from the stream handler ("MJPG" 16,
// "H264" 19) or, with an empty handler, from the bit count of an uncompressed
// picture (15/16 bits 3, 24 bits 7); bytes per line only for those.
VideoFormatRecord VideoFormatFromStream(uint32_t handler, const avi::BitmapHeader& bitmap);

// Audio format code of a wave format (see AudioFormatRecord).
int32_t AudioFormatCode(const avi::WaveFormat& wave);

// Channels and bits per sample the writer uses for an audio format code
// 1..6; false for any other code.
bool AudioLayoutOfCode(int32_t code, uint32_t& channels, uint32_t& bitsPerSample);
