/*
 * Builds small AVI files in memory by replaying a pattern string through AVIEnc. Each payload
 * opens with a running number and a tag, which ChunkNumber reads back from what a reader returns.
 * Video and audio are counted separately, both from 0.
 */
#include "AviRecordings.h"

#include "base/ByteOrder.h"

namespace avitest {

std::string RecorderPattern(uint32_t fps, uint32_t seconds) {
    std::string pattern;
    // Two frames per second for two seconds give "vvavva"; zero seconds give an empty pattern.
    for (uint32_t s = 0; s < seconds; ++s) pattern += std::string(fps, 'v') + "a";
    return pattern;
}

namespace {

Bytes Payload(uint32_t number, const char (&tag)[5], size_t size) {
    // `size` has to be at least 8 to hold both words; the bytes behind them stay zero.
    Bytes data(size, 0);
    avi::StoreLE32(data, 0, number);
    avi::StoreLE32(data, 4, avi::FourCC(tag));
    return data;
}

}  // namespace

Bytes VideoPayload(uint32_t frame) { return Payload(frame, "VID!", 8); }
Bytes AudioPayload(uint32_t chunk) { return Payload(chunk, "AUD!", 16); }

int64_t ChunkNumber(std::span<const uint8_t> data) {
    if (data.size() < 8) return -1;
    const uint32_t tag = avi::LoadLE32(data, 4);
    if (tag != avi::FourCC("VID!") && tag != avi::FourCC("AUD!")) return -1;
    return avi::LoadLE32(data, 0);
}

std::shared_ptr<Bytes> MakeRecording(const std::string& pattern, const RecordingOptions& options) {
    MemoryFileIO io;
    AVIEnc writer(io);
    writer.Open("memory.avi", VideoFormatRecord{kVideoFormatMjpeg, 64, 48, 0}, CodecDescriptor{}, options.fps,
                AudioFormatRecord{3, 8000});
    uint32_t frame = 0;
    uint32_t chunk = 0;
    for (char c : pattern) {
        if (c == 'v') {
            writer.WriteVideo(VideoPayload(frame++));
            continue;
        }
        Bytes user;
        if (const auto it = options.userBlocks.find(chunk); it != options.userBlocks.end()) {
            // The length is stored low byte first, 300 (0x012C) as 0x2C, 0x01, so it has to stay
            // below 65536.
            user = {'U', 'S', 'R', '1', static_cast<uint8_t>(it->second & 0xFF), static_cast<uint8_t>(it->second >> 8)};
            for (uint32_t i = 0; i < it->second; ++i) user.push_back(static_cast<uint8_t>(i));
        }
        writer.WriteAudio(AudioPayload(chunk++), user);
    }
    if (options.finish) writer.Finish();
    writer.Close();
    return io.bytes();
}

}  // namespace avitest
