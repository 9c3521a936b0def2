// The recorder's sound: mono IMA-ADPCM at 16160 samples per second, in the
// WAVE (format tag 17) block layout. A block is 256 bytes: the first sample
// (signed 16-bit), the step index, a reserved byte, then 252 bytes of 4-bit
// codes, low nibble first — 505 samples. One audio chunk holds one second:
// 32 blocks = 8192 bytes = 16160 samples.
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/Error.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mkcard {

constexpr int kAudioSampleRate = 16160;
constexpr int kAdpcmBlockBytes = 256;
constexpr int kAdpcmBlockSamples = 505;
constexpr int kAdpcmBlocksPerChunk = kAudioSampleRate / kAdpcmBlockSamples;  // 32
constexpr int kAudioChunkBytes = kAdpcmBlocksPerChunk * kAdpcmBlockBytes;    // 8192

// IMA-ADPCM encoder that keeps its step index from block to block, as a
// continuous recording does; every block restarts from its header sample.
class ImaAdpcmEncoder {
public:
    // Encodes whole blocks; samples.size() must be a multiple of 505.
    Bytes encode(std::span<const int16_t> samples);

private:
    int m_index = 0;
};

// The reference decoder of the same layout (used to check the encoder).
std::vector<int16_t> decodeImaAdpcm(std::span<const uint8_t> blocks);

// The known tone: a sine of frequencyHz at the given peak amplitude, samples
// [first, first + count) of a continuous signal at 16160 Hz.
std::vector<int16_t> toneSamples(double frequencyHz, int amplitude, int64_t first, int count);

// One second (chunk `second`, 0-based) of the tone, ADPCM-encoded. Encoder
// state carries over, so call it for seconds 0, 1, 2 ... in order.
Bytes encodeToneChunk(ImaAdpcmEncoder& encoder, double frequencyHz, int amplitude, int second);

}  // namespace mkcard
