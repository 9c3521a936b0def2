/*
 * Converts 16-bit samples to IMA-ADPCM blocks and back, and generates a sine tone to feed the
 * encoder. Encoder and decoder share one step function, so both follow the same predictor and step
 * index through a block. Each block restarts the predictor from its header sample, whereas the
 * encoder's index lives on between blocks and calls. Tone chunks therefore have to be encoded in
 * playing order with the same encoder.
 */
#include "mkcard/Adpcm.h"

#include "mkcard/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkcard {
namespace {

// Step sizes grow by roughly a tenth per entry; valid indexes are 0 to 88.
constexpr int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole code; the sign bit (8) makes no difference. Small magnitudes lower the
// index by one, large ones raise it by up to 8.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Applies one code to the predictor and step index (the standard decoder step).
void step(int code, int& predictor, int& index) {
    // The three low bits add s, s/2 and s/4 to a base of s/8, each shifted separately so the
    // truncation matches other decoders. With index 0, s is 7 and code 7 gives 0 + 1 + 3 + 7 = 11;
    // the index then moves to 8, where the step is 16.
    const int s = kStepTable[index];
    int diff = s >> 3;
    if (code & 1) diff += s >> 2;
    if (code & 2) diff += s >> 1;
    if (code & 4) diff += s;
    predictor += (code & 8) ? -diff : diff;
    predictor = std::clamp(predictor, -32768, 32767);
    index = std::clamp(index + kIndexTable[code], 0, 88);
}

// Picks the code whose decoded value lies closest to the sample.
int chooseCode(int sample, int predictor, int index) {
    int best = 0;
    int bestError = INT32_MAX;
    for (int code = 0; code < 16; ++code) {
        // Tries each code on copies, leaving the caller's state alone. On a tie the lowest code
        // wins because the comparison is strict.
        int p = predictor;
        int i = index;
        step(code, p, i);
        const int error = std::abs(sample - p);
        if (error < bestError) {
            bestError = error;
            best = code;
        }
    }
    return best;
}

}  // namespace

Bytes ImaAdpcmEncoder::encode(std::span<const int16_t> samples) {
    // Rejects a partial block before anything is encoded or m_index changes; empty input passes
    // and gives empty output.
    if (samples.size() % kAdpcmBlockSamples != 0)
        throw MkcardError("ADPCM input of " + std::to_string(samples.size()) +
                          " samples is not a whole number of 505-sample blocks");
    Bytes out;
    out.reserve(samples.size() / kAdpcmBlockSamples * kAdpcmBlockBytes);
    for (size_t b = 0; b < samples.size(); b += kAdpcmBlockSamples) {
        const size_t at = out.size();
        // The zero fill matters: codes are OR-ed into their bytes, and the reserved fourth header
        // byte stays 0.
        out.resize(at + kAdpcmBlockBytes, 0);
        int predictor = samples[b];
        put16(out, at, static_cast<uint16_t>(predictor));
        out[at + 2] = static_cast<uint8_t>(m_index);
        for (int k = 0; k < kAdpcmBlockSamples - 1; ++k) {
            const int code = chooseCode(samples[b + 1 + k], predictor, m_index);
            // Advances by the decoded value, not the true sample, so the next code corrects this
            // one's rounding error instead of letting it build up.
            step(code, predictor, m_index);
            // Two codes share a byte after the 4-byte header: k = 0 and 1 go to byte 4, k = 503 to
            // byte 255, the block's last.
            uint8_t& byte = out[at + 4 + k / 2];
            byte |= static_cast<uint8_t>((k % 2 == 0) ? code : code << 4);
        }
    }
    return out;
}

std::vector<int16_t> decodeImaAdpcm(std::span<const uint8_t> blocks) {
    std::vector<int16_t> out;
    // A trailing partial block is ignored: 300 bytes yield 505 samples.
    for (size_t at = 0; at + kAdpcmBlockBytes <= blocks.size(); at += kAdpcmBlockBytes) {
        int predictor = static_cast<int16_t>(get16(blocks, at));
        // Limits the header's index to the table, since the byte could hold up to 255.
        int index = std::min<int>(blocks[at + 2], 88);
        out.push_back(static_cast<int16_t>(predictor));
        for (int k = 0; k < kAdpcmBlockSamples - 1; ++k) {
            const uint8_t byte = blocks[at + 4 + k / 2];
            step((k % 2 == 0) ? (byte & 0x0F) : (byte >> 4), predictor, index);
            out.push_back(static_cast<int16_t>(predictor));
        }
    }
    return out;
}

std::vector<int16_t> toneSamples(double frequencyHz, int amplitude, int64_t first, int count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        // Time counts from the start of the signal, not of this call, so adjacent ranges join
        // without a phase jump.
        const double t = static_cast<double>(first + k) / kAudioSampleRate;
        out[static_cast<size_t>(k)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * t)));
    }
    return out;
}

Bytes encodeToneChunk(ImaAdpcmEncoder& encoder, double frequencyHz, int amplitude, int second) {
    // Second 2 starts at sample 32320. One second is exactly 32 blocks, so the encoder's length
    // check holds.
    const auto samples =
        toneSamples(frequencyHz, amplitude, static_cast<int64_t>(second) * kAudioSampleRate, kAudioSampleRate);
    return encoder.encode(samples);
}

}  // namespace mkcard
