// The program's sound output.
//
// AudioOutput turns the recordings' audio chunks (about one second each) into
// 16-bit PCM and writes them block by block — one block per chunk, one block
// being one second of PCM — into a looping buffer of 60 blocks on the sound
// device. The buffer starts playing after the first block; with every chunk
// Play reports the latency, the sound queued ahead of the play position in
// milliseconds, which the playback thread uses to keep the picture in step.
//
// Playing a chunk (Play):
//  - without a buffer (no sound device) the result is −1 and nothing plays;
//  - the first chunk after a stop rewinds the buffer and reports latency 0;
//  - otherwise, with write position W, play position P and buffer size B:
//    W ≥ P and W − P ≤ B/2 gives latency (W − P) × 1000 / block size;
//    W < P after the write position went back to the start at the wrap
//    position, while P > B/2, gives (wrap − P + W) × 1000 / block size;
//    anything else — falling behind or running more than half the buffer
//    ahead — restarts the output from the start of the buffer;
//  - a record of size 0 (or no data) or of another kind than
//    kAudioKindImaAdpcm advances the write position by one block untouched;
//  - a record exactly one block long is copied as PCM; with format tag 17 or
//    2 the record is IMA-ADPCM decoded; a chunk that does not give exactly one
//    block is written as one block of silence;
//  - the write position advances by a block and goes back to 0 when another
//    block would not fit;
//  - a lost device is restored once per chunk.
// Each block remembers the time stamp and pass of the chunk written into it,
// so SoundingTime can tell the recording time of what the device sounds: the
// block under the play position, and how far into it the position is.
// Every unusual case leaves one line in the trace log.
//
// All operations may be called from any thread; one lock serialises them.
#pragma once

#include "audio/AudioSink.h"
#include "audio/PcmDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// WAVE format tags the output knows.
constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatAdpcm = 2;
constexpr std::uint16_t kWaveFormatImaAdpcm = 17;

// The volume control's level 0–10 as attenuation in hundredths of a decibel:
// 0 (or less) is silent, 1 to 9 give (level − 10) × 200, 10 or more full volume.
int AttenuationForVolumeLevel(int level);

class AudioOutput : public AudioSink {
public:
    static constexpr std::uint32_t kBlockCount = 60;

    AudioOutput() = default;
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Takes the sound device and creates the buffer in the current format
    // (16-bit mono at 8 080 Hz until SetFormat says otherwise). A null device
    // is the "no device" case: traced, false, and every Play gives −1.
    bool CreateDevice(std::unique_ptr<PcmDevice> device);

    // Same tag, channels and sample rate as now: nothing changes. Otherwise
    // stops, takes the format (IMA ADPCM with 4 bits plays as 16-bit PCM),
    // sizes a block as one second of PCM and recreates the buffer. True when
    // a buffer exists afterwards.
    bool SetFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                   std::uint16_t bitsPerSample) override;

    int Play(const AudioFrameRecord& record, int& latencyMs) override;

    // Not started, write and wrap positions 0; the buffer is silenced,
    // stopped and rewound.
    void Stop() override;

    std::optional<HeardSound> SoundingTime() override;

    // Remembers the attenuation (hundredths of a decibel) and applies it to
    // the buffer; it is applied again whenever playback starts.
    void SetAttenuation(int attenuation);

    // Stops and releases the buffer; the device stays.
    void Release();

    // Releases the buffer and the device.
    void Destroy();

    std::uint32_t BlockSize() const;
    std::uint32_t WritePosition() const;
    std::uint32_t WrapPosition() const;  // 0 when not wrapped
    bool Started() const;
    int Attenuation() const;

private:
    // The helpers run with mutex_ held.
    std::uint32_t BufferBytes() const { return kBlockCount * blockSize_; }
    bool CreateBuffer();
    void StopBuffer();  // silence, stop and rewind the buffer
    void Restart();     // not started, buffer stopped and rewound, positions 0
    // Reads the play position into the latency, restarting when out of step;
    // false (after a restart) when the position cannot be read.
    bool Latency(int& latencyMs);
    bool FillBlock(const AudioFrameRecord& record);  // into block_; false when it is silence
    int WriteBlock();                                // block_ at the write position: 0 or −1
    void AdvanceWritePosition();
    void ForgetBlockTimes();

    // The chunk in each block; none (time kNoChunk) for blocks written since
    // the last start without a chunk's sound.
    static constexpr std::int64_t kNoChunk = -1;
    mutable std::mutex mutex_;
    std::unique_ptr<PcmDevice> device_;
    std::unique_ptr<PcmBuffer> buffer_;

    std::uint16_t formatTag_ = kWaveFormatImaAdpcm;
    std::uint16_t channels_ = 1;
    std::uint32_t sampleRate_ = 8080;
    std::uint32_t outputBits_ = 16;
    std::uint32_t blockSize_ = 16160;
    std::uint32_t writePosition_ = 0;
    std::uint32_t wrapPosition_ = 0;
    bool started_ = false;
    int attenuation_ = 0;

    std::vector<std::uint8_t> block_;    // the block being written
    std::vector<std::int16_t> samples_;  // decoded samples of that block
    std::vector<HeardSound> blockChunks_ = std::vector<HeardSound>(kBlockCount, HeardSound{kNoChunk, 0});
};
