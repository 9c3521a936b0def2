// Sound fixtures of the audio tests, made by the recorder simulator
// (tools/mkcard): its tone and its IMA-ADPCM encoder.
#pragma once

#include "audio/AudioSink.h"
#include "mkcard/Adpcm.h"

#include <cstdint>
#include <vector>

namespace audio_test {

// The simulator's tone: 440 Hz at a peak of 12 000.
inline std::vector<std::int16_t> Tone(int count) { return mkcard::toneSamples(440.0, 12000, 0, count); }

// 8 080 samples of the tone as one 4 096-byte chunk of 16 blocks: exactly one
// block of AudioOutput's initial format (16-bit mono at 8 080 Hz).
inline std::vector<std::uint8_t> ToneChunk() {
    mkcard::ImaAdpcmEncoder encoder;
    return encoder.encode(Tone(8080));
}

// `seconds` one-second chunks of the tone as the recorder writes them:
// 8 192 bytes each, 16 160 samples per second.
inline std::vector<std::vector<std::uint8_t>> RecorderChunks(int seconds) {
    mkcard::ImaAdpcmEncoder encoder;
    std::vector<std::vector<std::uint8_t>> chunks;
    for (int second = 0; second < seconds; ++second) {
        chunks.push_back(mkcard::encodeToneChunk(encoder, 440.0, 12000, second));
    }
    return chunks;
}

// A record of sound data held by the caller, IMA-ADPCM unless told otherwise.
inline AudioFrameRecord Record(const std::vector<std::uint8_t>& data, std::uint32_t kind = kAudioKindImaAdpcm) {
    AudioFrameRecord record;
    record.data = data.data();
    record.size = static_cast<std::uint32_t>(data.size());
    record.kind = kind;
    return record;
}

}  // namespace audio_test
