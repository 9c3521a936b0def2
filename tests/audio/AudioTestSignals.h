// Sound fixtures of the audio tests, made by the recorder simulator
// (tools/mkcard): its tone and its IMA-ADPCM encoder.
#pragma once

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

}  // namespace audio_test
