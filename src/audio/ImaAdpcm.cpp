/*
 * Expands 4-bit codes into 16-bit samples, each code being a scaled step added to or taken from
 * the previous sample. DecodeImaAdpcm cuts a chunk into blocks; DecodeImaAdpcmBlock seeds a
 * ChannelState from each header and calls Expand code by code, in order, since every sample
 * depends on the one before.
 */
#include "audio/ImaAdpcm.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<int, 89> kStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int, 8> kIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxStepIndex = static_cast<int>(kStepTable.size()) - 1;
constexpr std::size_t kHeaderBytes = 4;

// Predictor and step index of one block being decoded.
struct ChannelState {
    int predictor;
    int index;

    // Code 7 at index 0 (step 7) adds 0 + 1 + 3 + 7 = 11 and raises the index by 8; code 15
    // subtracts the same 11. Both clamps matter: the index must stay inside kStepTable, and the
    // predictor must fit 16 bits.
    std::int16_t Expand(unsigned code) {
        const int step = kStepTable[index];
        int difference = step >> 3;
        if (code & 1) difference += step >> 2;
        if (code & 2) difference += step >> 1;
        if (code & 4) difference += step;
        if (code & 8) difference = -difference;
        predictor = std::clamp(predictor + difference, -32768, 32767);
        index = std::clamp(index + kIndexChange[code & 7], 0, kMaxStepIndex);
        return static_cast<std::int16_t>(predictor);
    }
};

}  // namespace

void DecodeImaAdpcmBlock(std::span<const std::uint8_t, kImaAdpcmBlockBytes> block,
                         std::span<std::int16_t, kImaAdpcmBlockSamples> samples) {
    // The cast to signed 16 bits keeps negative first samples: bytes FE FF give −2, not 65534.
    ChannelState state{static_cast<std::int16_t>(static_cast<std::uint16_t>(block[0] | block[1] << 8)),
                       std::min<int>(block[2], kMaxStepIndex)};
    samples[0] = static_cast<std::int16_t>(state.predictor);
    std::size_t out = 1;
    for (std::size_t i = kHeaderBytes; i < kImaAdpcmBlockBytes; ++i) {
        samples[out++] = state.Expand(block[i] & 0x0F);
        samples[out++] = state.Expand(block[i] >> 4);
    }
}

std::size_t DecodeImaAdpcm(std::span<const std::uint8_t> chunk, std::span<std::int16_t> samples) {
    // The smaller count wins, so neither span is read or written past its end.
    const std::size_t blocks = std::min(chunk.size() / kImaAdpcmBlockBytes, samples.size() / kImaAdpcmBlockSamples);
    for (std::size_t b = 0; b < blocks; ++b) {
        DecodeImaAdpcmBlock(chunk.subspan(b * kImaAdpcmBlockBytes).first<kImaAdpcmBlockBytes>(),
                            samples.subspan(b * kImaAdpcmBlockSamples).first<kImaAdpcmBlockSamples>());
    }
    return blocks * kImaAdpcmBlockSamples;
}
