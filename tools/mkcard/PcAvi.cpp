/*
 * Builds an AVI for one simulated recording in memory and writes it as four consecutive parts:
 * header, movie chunks, index and trailer. writePcAvi checks the spec, takes pictures and tones
 * from the MediaSource and notes an index entry for each chunk it adds. The header is made last,
 * because its sizes depend on the finished movie and index. The trailer lies behind the RIFF, so
 * fileSize counts it and riffSize does not.
 */
#include "mkcard/PcAvi.h"

#include "mkcard/CardLayout.h"

#include <initializer_list>

namespace mkcard {
namespace {

constexpr uint32_t kHeaderBytes = 320;
constexpr uint32_t kMovieTag = kHeaderBytes + 8;

// Fields not set here stay 0. The list sizes have to match the fixed positions: 20 + 300 reaches
// the movie LIST at 320, and 96 + 108 the audio LIST at 204. fps must not be 0, and the frame time
// is rounded down: 30 fps gives 33333 µs.
Bytes pcAviHeader(const RecordingSpec& spec, uint32_t riffSize, uint32_t movieBytes, uint32_t audioBytes) {
    const auto w = static_cast<uint32_t>(spec.size.width);
    const auto h = static_cast<uint32_t>(spec.size.height);
    const auto frames = static_cast<uint32_t>(spec.frames);
    const uint32_t usPerFrame = 1000000 / static_cast<uint32_t>(spec.fps);
    Bytes s(kHeaderBytes + 12, 0);
    putText(s, 0, "RIFF");
    put32(s, 4, riffSize);
    putText(s, 8, "AVI ");
    putText(s, 12, "LIST");
    put32(s, 16, kHeaderBytes - 20);
    putText(s, 20, "hdrl");
    putText(s, 24, "avih");
    put32(s, 28, 56);
    put32(s, 32, usPerFrame);
    put32(s, 36, static_cast<uint32_t>(spec.fps) * 3 / 1000 + kPcmChunkBytes);
    put32(s, 44, 0x10);
    put32(s, 48, frames);
    put32(s, 56, 2);
    put32(s, 64, w);
    put32(s, 68, h);

    putText(s, 88, "LIST");
    put32(s, 92, 108);
    putText(s, 96, "strl");
    putText(s, 100, "strh");
    put32(s, 104, 48);
    putText(s, 108, "vids");
    putText(s, 112, "MJPG");
    put32(s, 128, usPerFrame);
    put32(s, 132, 1000000);
    put32(s, 140, frames);
    putText(s, 156, "strf");
    put32(s, 160, 40);
    put32(s, 164, 40);
    put32(s, 168, w);
    put32(s, 172, h);
    put16(s, 176, 1);
    put16(s, 178, 24);
    putText(s, 180, "MJPG");
    put32(s, 184, w * h * 3);

    putText(s, 204, "LIST");
    put32(s, 208, 84);
    putText(s, 212, "strl");
    putText(s, 216, "strh");
    put32(s, 220, 48);
    putText(s, 224, "auds");
    // Scale 2 against a rate of 32320 makes the unit one 16-bit sample, 16160 a second, so the
    // length below is audioBytes / 2.
    put32(s, 244, 2);
    put32(s, 248, kPcmChunkBytes);
    put32(s, 256, audioBytes / 2);
    put32(s, 268, 2);
    putText(s, 272, "strf");
    put32(s, 276, 16);
    put16(s, 280, 1);
    put16(s, 282, 1);
    put32(s, 284, kAudioSampleRate);
    put32(s, 288, kPcmChunkBytes);
    put16(s, 292, 2);
    put16(s, 294, 16);

    putText(s, 296, "LIST");
    put32(s, 300, 16);
    putText(s, 304, "odml");
    putText(s, 308, "dmlh");
    put32(s, 312, 4);
    put32(s, 316, frames);
    putText(s, 320, "LIST");
    put32(s, 324, movieBytes);
    putText(s, 328, "movi");
    return s;
}

void appendChunk(Bytes& out, std::string_view id, std::span<const uint8_t> data) {
    appendChunkHeader(out, id, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

uint8_t backupFormatCode(PictureSize size) {
    const int w = size.width;
    const int h = size.height;
    if (w == 1280 && h == 720) return 1;
    if (w == 640 && h == 480) return 2;
    if (w == 720 && h == 480) return 3;
    if (w == 720 && h == 576) return 4;
    if (w == 1280 && h == 480) return 5;
    if (w == 640 && (h == 390 || h == 360)) return 6;
    return 0;
}

// Bytes 5 to 14 stay 0. The recording has to be validated beforehand: fps is cut to one byte, and
// a negative frame count would turn into a huge unsigned number.
std::array<uint8_t, 36> vendorHeader(const RecordingSpec& spec, const VendorHeaderSpec& fields) {
    std::array<uint8_t, 36> v{};
    putText(v, 0, "0040");
    v[4] = fields.status;
    v[15] = backupFormatCode(spec.size);
    v[16] = fields.tablePosition;
    v[17] = static_cast<uint8_t>(spec.fps);
    const auto start = spec.start.bytes();
    std::copy(start.begin(), start.end(), v.begin() + 18);
    put16(v, 24, fields.clusterHigh);
    v[26] = fields.protection;
    v[27] = fields.damageMark;
    put16(v, 28, static_cast<uint32_t>(spec.group));
    put16(v, 30, fields.clusterLow);
    put32(v, 32, static_cast<uint32_t>(spec.frames));
    return v;
}

PcAviLayout writePcAvi(const std::string& path, const PcAviSpec& spec, MediaSource& media) {
    const RecordingSpec& r = spec.recording;
    // Both checks run before the file is created, so a rejected spec leaves whatever is at path
    // untouched.
    validate(r);
    if (spec.vendorHeaderLength < 0 || spec.vendorHeaderLength > 36)
        throw MkcardError("vendor header length " + std::to_string(spec.vendorHeaderLength) + " is outside 0..36");
    PcAviLayout layout;
    Bytes movie;
    uint32_t audioBytes = 0;
    int second = 0;
    // Call this before appending the chunk: the offset comes from the current movie length. The
    // first chunk, at 332, gets offset 4.
    auto addEntry = [&](std::string_view id, uint32_t flags, uint32_t size) {
        layout.index.push_back(
            {std::string(id), flags, static_cast<uint32_t>(kHeaderBytes + 12 + movie.size() - kMovieTag), size});
    };
    for (int f = 0; f < r.frames; ++f) {
        const Bytes& jpeg = media.frame(r.size, static_cast<uint32_t>(f));
        // Header and index both count the padding: a JPEG of 10001 bytes is stored as 10004,
        // ending in three zero bytes.
        const auto padded = static_cast<uint32_t>(roundUp(jpeg.size(), 4));
        addEntry("00db", 0x12, padded);
        appendChunkHeader(movie, "00db", padded);
        movie.insert(movie.end(), jpeg.begin(), jpeg.end());
        movie.resize(movie.size() + (padded - jpeg.size()), 0);
        // Audio follows full seconds only: 75 frames at 30 fps give two chunks, and the last 15
        // frames get none.
        if ((f + 1) % r.fps != 0) continue;
        const auto pcm = decodeImaAdpcm(media.toneChunk(r.toneHz, r.toneAmplitude, second));
        addEntry("01wb", 0, kPcmChunkBytes);
        // The size is written before the samples, so the decoded tone has to hold exactly 16160 of
        // them, or the next chunk would not start where this size says.
        appendChunkHeader(movie, "01wb", kPcmChunkBytes);
        for (int16_t sample : pcm) {
            movie.push_back(static_cast<uint8_t>(sample));
            movie.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
        }
        audioBytes += kPcmChunkBytes;
        for (const auto& u : r.userBlocks) {
            if (u.afterAudioChunk != second) continue;
            // A reader that steps by chunk sizes lands on this block, but later index offsets
            // allow for it because they follow the movie length.
            const size_t at = movie.size();
            movie.resize(at + 6);
            putText(movie, at, "USR1");
            put16(movie, at + 4, static_cast<uint32_t>(u.length));
            for (int k = 0; k < u.length; ++k) movie.push_back(static_cast<uint8_t>(second + k));
        }
        ++second;
    }

    Bytes index;
    appendChunkHeader(index, "idx1", static_cast<uint32_t>(layout.index.size() * 16));
    for (const auto& e : layout.index) {
        const size_t at = index.size();
        index.resize(at + 16);
        putText(index, at, e.id);
        put32(index, at + 4, e.flags);
        put32(index, at + 8, e.offset);
        put32(index, at + 12, e.size);
    }
    // The list size includes the 4-byte "movi" tag. With 1000 movie and 168 index bytes, riffSize
    // is 320 + 1004 + 168 = 1492, which is 8 less than the 1500 bytes of the three parts.
    const auto movieBytes = static_cast<uint32_t>(movie.size() + 4);
    layout.riffSize = kHeaderBytes + movieBytes + static_cast<uint32_t>(index.size());

    Bytes trailer;
    if (spec.sideChunks) {
        if (const Bytes gps = encodeGpsSamples(r.gps); !gps.empty()) appendChunk(trailer, "gps1", gps);
        if (const Bytes gs = encodeGSensorSamples(r.gsensor); !gs.empty()) {
            Bytes head(7, 0);
            put32(head, 0, static_cast<uint32_t>(gs.size()));
            std::copy(r.gsensorSensitivity.begin(), r.gsensorSensitivity.end(), head.begin() + 4);
            appendChunk(trailer, "gsrh", head);
            appendChunk(trailer, "gsr1", gs);
        }
        if (const Bytes iq = encodeIqRecords(r.iq); !iq.empty()) {
            // Same 12 bytes that writeSideBlock puts before the IQ data on a card: tag, data
            // length, head value.
            Bytes head(12, 0);
            putText(head, 0, "KVIQ");
            put32(head, 4, static_cast<uint32_t>(iq.size()));
            put32(head, 8, r.iqHeadValue);
            appendChunk(trailer, "iqdh", head);
            appendChunk(trailer, "iqd1", iq);
        }
    }
    if (spec.vendorHeaderLength > 0) {
        const auto v = vendorHeader(r, spec.vendor);
        // A shorter length keeps the leading bytes; 32, for example, drops the frame count.
        appendChunk(trailer, "kvh1", std::span(v.data(), static_cast<size_t>(spec.vendorHeaderLength)));
    }

    const Bytes header = pcAviHeader(r, layout.riffSize, movieBytes, audioBytes);
    ImageFile file = ImageFile::create(path, 0);
    uint64_t at = 0;
    for (const Bytes* part : std::initializer_list<const Bytes*>{&header, &movie, &index, &trailer}) {
        file.write(at, *part);
        at += part->size();
    }
    layout.fileSize = at;
    return layout;
}

}  // namespace mkcard
