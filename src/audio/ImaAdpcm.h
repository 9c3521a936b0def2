// IMA-ADPCM decoding of the recordings' sound.
//
// A chunk of recorded sound is a run of 256-byte mono blocks in the IMA-ADPCM
// layout of the WAVE format (format tag 17): a 4-byte header — the first
// sample as signed 16-bit little-endian, the step index in byte 2 (values
// above 88 count as 88), byte 3 unused — followed by 252 bytes of 4-bit codes,
// low nibble first. Each block gives 505 samples: the first sample and one
// per code. Bytes behind the last whole block of a chunk are ignored.
//
// Decoding follows the IMA/DVI ADPCM standard. The decoder keeps no state
// between calls: predictor and step index live inside each call and restart
// from every block header, so any number of threads may decode at once (the
// playback thread and a backup job, for example).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::size_t kImaAdpcmBlockBytes = 256;
constexpr std::size_t kImaAdpcmBlockSamples = 505;

// Samples that a chunk of `chunkBytes` bytes decodes to: 505 per whole block
// (a 4 096-byte chunk gives 8 080 samples).
constexpr std::size_t ImaAdpcmSampleCount(std::size_t chunkBytes) {
    return chunkBytes / kImaAdpcmBlockBytes * kImaAdpcmBlockSamples;
}

// Decodes one block into its 505 samples.
void DecodeImaAdpcmBlock(std::span<const std::uint8_t, kImaAdpcmBlockBytes> block,
                         std::span<std::int16_t, kImaAdpcmBlockSamples> samples);

// Decodes the whole blocks of `chunk`, as many as fit into `samples`, and
// returns the number of samples written.
std::size_t DecodeImaAdpcm(std::span<const std::uint8_t> chunk, std::span<std::int16_t> samples);
