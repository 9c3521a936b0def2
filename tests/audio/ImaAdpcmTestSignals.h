// Sound fixtures for the audio tests: a tone and a plain IMA-ADPCM encoder
// (WAVE layout, 256-byte mono blocks of 505 samples) written independently
// of the decoder under test, following the IMA/DVI ADPCM standard.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace audio_test {

// `count` samples of a sine tone of `frequency` Hz at `rate` Hz.
inline std::vector<std::int16_t> Tone(std::size_t count, double frequency = 440.0, double rate = 8080.0,
                                      double amplitude = 12000.0) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    }
    return samples;
}

// Encodes whole blocks of 505 samples; the step index carries over from one
// block to the next as a recorder's encoder does.
inline std::vector<std::uint8_t> EncodeImaAdpcm(std::span<const std::int16_t> samples) {
    static constexpr std::array<int, 89> kSteps = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static constexpr std::array<int, 8> kIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8};
    std::vector<std::uint8_t> out;
    int index = 0;
    for (std::size_t start = 0; start + 505 <= samples.size(); start += 505) {
        int predictor = samples[start];
        out.push_back(static_cast<std::uint8_t>(predictor & 0xFF));
        out.push_back(static_cast<std::uint8_t>((predictor >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(index));
        out.push_back(0);
        auto encode = [&](int sample) {
            int step = kSteps[index];
            int difference = sample - predictor;
            unsigned code = 0;
            if (difference < 0) {
                code = 8;
                difference = -difference;
            }
            int change = step >> 3;
            if (difference >= step) { code |= 4; difference -= step; change += step; }
            if (difference >= step >> 1) { code |= 2; difference -= step >> 1; change += step >> 1; }
            if (difference >= step >> 2) { code |= 1; change += step >> 2; }
            predictor = std::clamp(code & 8 ? predictor - change : predictor + change, -32768, 32767);
            index = std::clamp(index + kIndexChange[code & 7], 0, 88);
            return code;
        };
        for (std::size_t i = start + 1; i < start + 505; i += 2) {
            const unsigned low = encode(samples[i]);
            const unsigned high = encode(samples[i + 1]);
            out.push_back(static_cast<std::uint8_t>(low | high << 4));
        }
    }
    return out;
}

// One second of a 440 Hz tone at 8 080 Hz as the recorder stores it: 16
// blocks, 4 096 bytes.
inline std::vector<std::uint8_t> ToneChunk() { return EncodeImaAdpcm(Tone(8080)); }

}  // namespace audio_test
