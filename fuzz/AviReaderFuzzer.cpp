// The AVI reader on a file: whatever the file holds, opening it and every
// read the players and the backup make (frames, sound with user blocks,
// chunks, seeks, the user-block list) stay inside the file and end. Each read
// loop must end within a bound set by the file size.
#include "container/KVAVICodec.h"
#include "FuzzSupport.h"

#include <memory>

namespace {

void ReadEverything(AVIDec& reader, uint64_t fileSize) {
    const size_t bound = static_cast<size_t>(fileSize / 4) + 16;
    std::unique_ptr<AviVideoFrame> video;
    size_t count = 0;
    while (reader.ReadVideo(video, count % 7 == 3 ? 1 : 0) != nullptr) {
        FUZZ_CHECK(video->size <= video->buffer.capacity());
        FUZZ_CHECK(++count < bound);
    }
    std::unique_ptr<AviAudioFrame> audio;
    count = 0;
    while (reader.ReadAudio(audio) != nullptr) {
        FUZZ_CHECK(audio->userBlockSize <= kUserBlockHeaderSize + kMaxUserBlockLength);
        FUZZ_CHECK(audio->size + audio->userBlockSize <= audio->buffer.capacity());
        FUZZ_CHECK(++count < bound);
    }
    AviChunk chunk;
    count = 0;
    while (reader.ReadChunk(chunk)) FUZZ_CHECK(++count < bound);

    const uint32_t total = reader.TotalFrames();
    for (uint32_t target : {0u, 1u, 30u, total / 2, total - 1, total, 0xFFFFFFF0u}) {
        if (reader.SeekVideo(target) < 0) continue;
        reader.ReadVideo(video, 0);
        reader.ReadAudio(audio);
        reader.SkipVideo(2);
        reader.SkipAudio();
        reader.PositionTime();
    }
    const UserBlocks blocks = reader.GetUserBlocks();
    FUZZ_CHECK(blocks.index.size() <= AVIDec::kMaxUserBlocks);
    for (const UserBlockRef& ref : blocks.index) FUZZ_CHECK(uint64_t{ref.offset} + ref.length <= blocks.data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("orb-fuzz-avi");
    file.Replace({data, size});
    KVAVICodec codec;
    if (codec.Open(file.path(), 1) == 0) {
        ReadEverything(codec, size);
        codec.Close();
    }
    return 0;
}
