/*
 * Converts between the byte layout of the AVI header records and plain structs, and maps the
 * stream formats in them to the player's own codes. Each Decode copies its input into a
 * zero-filled array of the record's full size and loads the fields by fixed offset; the matching
 * Encode writes the fields in the same order without offsets. A field that is added, moved or
 * resized therefore has to change in both, and in kSize.
 */
#include "container/AviFormat.h"

#include <cstdint>

namespace avi {

// A 20-byte chunk gives the first five fields from the file and zeros from initialFrames on; no
// load can run past the 56-byte copy.
MainHeader MainHeader::Decode(std::span<const uint8_t> bytes) {
    const auto b = ZeroPadded<kSize>(bytes);
    MainHeader h;
    h.microSecPerFrame = LoadLE32(b, 0);
    h.maxBytesPerSec = LoadLE32(b, 4);
    h.paddingGranularity = LoadLE32(b, 8);
    h.flags = LoadLE32(b, 12);
    h.totalFrames = LoadLE32(b, 16);
    h.initialFrames = LoadLE32(b, 20);
    h.streams = LoadLE32(b, 24);
    h.suggestedBufferSize = LoadLE32(b, 28);
    h.width = LoadLE32(b, 32);
    h.height = LoadLE32(b, 36);
    for (size_t i = 0; i < h.reserved.size(); ++i) h.reserved[i] = LoadLE32(b, 40 + 4 * i);
    return h;
}

// Ten 32-bit fields and four reserved words make exactly kSize, 56 bytes.
void MainHeader::Encode(ByteWriter& out) const {
    out.U32(microSecPerFrame);
    out.U32(maxBytesPerSec);
    out.U32(paddingGranularity);
    out.U32(flags);
    out.U32(totalFrames);
    out.U32(initialFrames);
    out.U32(streams);
    out.U32(suggestedBufferSize);
    out.U32(width);
    out.U32(height);
    for (uint32_t word : reserved) out.U32(word);
}

// Bytes past the 48th are dropped, so a 56-byte header with a frame rectangle decodes as well.
StreamHeader StreamHeader::Decode(std::span<const uint8_t> bytes) {
    const auto b = ZeroPadded<kSize>(bytes);
    StreamHeader h;
    h.type = LoadLE32(b, 0);
    h.handler = LoadLE32(b, 4);
    h.flags = LoadLE32(b, 8);
    h.priority = LoadLE16(b, 12);
    h.language = LoadLE16(b, 14);
    h.initialFrames = LoadLE32(b, 16);
    h.scale = LoadLE32(b, 20);
    h.rate = LoadLE32(b, 24);
    h.start = LoadLE32(b, 28);
    h.length = LoadLE32(b, 32);
    h.suggestedBufferSize = LoadLE32(b, 36);
    h.quality = LoadLE32(b, 40);
    h.sampleSize = LoadLE32(b, 44);
    return h;
}

// priority and language take two bytes each; writing either as 32 bits would shift every field
// from initialFrames on.
void StreamHeader::Encode(ByteWriter& out) const {
    out.Tag(type);
    out.Tag(handler);
    out.U32(flags);
    out.U16(priority);
    out.U16(language);
    out.U32(initialFrames);
    out.U32(scale);
    out.U32(rate);
    out.U32(start);
    out.U32(length);
    out.U32(suggestedBufferSize);
    out.U32(quality);
    out.U32(sampleSize);
}

BitmapHeader BitmapHeader::Decode(std::span<const uint8_t> bytes) {
    const auto b = ZeroPadded<kSize>(bytes);
    BitmapHeader h;
    h.size = LoadLE32(b, 0);
    // The stored 32 bits are taken as signed: 0xFFFFFF10 becomes -240, a negative height being how
    // bitmaps mark top-down rows.
    h.width = static_cast<int32_t>(LoadLE32(b, 4));
    h.height = static_cast<int32_t>(LoadLE32(b, 8));
    h.planes = LoadLE16(b, 12);
    h.bitCount = LoadLE16(b, 14);
    h.compression = LoadLE32(b, 16);
    h.imageSize = LoadLE32(b, 20);
    h.xPelsPerMeter = static_cast<int32_t>(LoadLE32(b, 24));
    h.yPelsPerMeter = static_cast<int32_t>(LoadLE32(b, 28));
    h.colorsUsed = LoadLE32(b, 32);
    h.colorsImportant = LoadLE32(b, 36);
    return h;
}

void BitmapHeader::Encode(ByteWriter& out) const {
    out.U32(size);
    out.U32(static_cast<uint32_t>(width));
    out.U32(static_cast<uint32_t>(height));
    out.U16(planes);
    out.U16(bitCount);
    out.Tag(compression);
    out.U32(imageSize);
    out.U32(static_cast<uint32_t>(xPelsPerMeter));
    out.U32(static_cast<uint32_t>(yPelsPerMeter));
    out.U32(colorsUsed);
    out.U32(colorsImportant);
}

WaveFormat WaveFormat::Decode(std::span<const uint8_t> bytes) {
    const auto b = ZeroPadded<kSize>(bytes);
    WaveFormat w;
    w.formatTag = LoadLE16(b, 0);
    w.channels = LoadLE16(b, 2);
    w.samplesPerSec = LoadLE32(b, 4);
    w.avgBytesPerSec = LoadLE32(b, 8);
    w.blockAlign = LoadLE16(b, 12);
    w.bitsPerSample = LoadLE16(b, 14);
    return w;
}

void WaveFormat::Encode(ByteWriter& out) const {
    out.U16(formatTag);
    out.U16(channels);
    out.U32(samplesPerSec);
    out.U32(avgBytesPerSec);
    out.U16(blockAlign);
    out.U16(bitsPerSample);
}

IndexEntry IndexEntry::Decode(std::span<const uint8_t> bytes) {
    const auto b = ZeroPadded<kSize>(bytes);
    return IndexEntry{LoadLE32(b, 0), LoadLE32(b, 4), LoadLE32(b, 8), LoadLE32(b, 12)};
}

void IndexEntry::Encode(ByteWriter& out) const {
    out.Tag(id);
    out.U32(flags);
    out.U32(offset);
    out.U32(size);
}

}  // namespace avi

namespace {

// Width x bytes per pixel, 0 when a damaged header makes it overflow.
int32_t BytesPerLine(int32_t width, int32_t bytesPerPixel) {
    // The product is formed in 64 bits: a width of 1,000,000,000 at 3 bytes gives 3,000,000,000,
    // above INT32_MAX, and yields 0. A negative width yields 0 too.
    const int64_t bytes = static_cast<int64_t>(width) * bytesPerPixel;
    return bytes >= 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
}

}  // namespace

// A stream that matches no case still returns its width and height, with the format left at
// kVideoFormatNone.
VideoFormatRecord VideoFormatFromStream(uint32_t handler, const avi::BitmapHeader& bitmap) {
    VideoFormatRecord record;
    record.width = bitmap.width;
    record.height = bitmap.height;
    if (handler == avi::kHandlerMjpeg) {
        record.format = kVideoFormatMjpeg;
    } else if (handler == avi::kHandlerH264) {
        record.format = kVideoFormatH264;
    } else if (handler == 0 && (bitmap.bitCount == 15 || bitmap.bitCount == 16)) {
        record.format = kVideoFormatRgb15;
        record.bytesPerLine = BytesPerLine(bitmap.width, 2);
    } else if (handler == 0 && bitmap.bitCount == 24) {
        record.format = kVideoFormatRgb24;
        record.bytesPerLine = BytesPerLine(bitmap.width, 3);
    }
    return record;
}

// Picks the mono code from the sample size first, then steps to the stereo code after it: 16-bit
// PCM gives 3, and 4 with two channels.
int32_t AudioFormatCode(const avi::WaveFormat& wave) {
    int32_t code = 0;
    switch (wave.formatTag) {
    case avi::kWaveFormatPcm:
    case avi::kWaveFormatAdpcm:
        code = wave.bitsPerSample == 8 ? 1 : wave.bitsPerSample == 16 ? 3 : 0;
        break;
    case avi::kWaveFormatImaAdpcm:
        code = wave.bitsPerSample == 4 ? 1 : wave.bitsPerSample == 8 ? 3 : 0;
        break;
    default:
        break;
    }
    // Zero is kept out of the step, or an unsupported stereo format would turn into 1, the 8-bit
    // mono code. More than two channels count as stereo.
    if (code != 0 && wave.channels > 1) ++code;
    return code;
}

bool AudioLayoutOfCode(int32_t code, uint32_t& channels, uint32_t& bitsPerSample) {
    // The output arguments keep their old values on failure.
    if (code < 1 || code > 6) return false;
    // Odd codes are mono and even ones stereo: 5 gives one channel of 16 bits, 6 gives two.
    channels = (code % 2 == 1) ? 1 : 2;
    bitsPerSample = code <= 2 ? 8 : 16;
    return true;
}
