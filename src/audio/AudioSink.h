// What the playback engine hands to the sound output.
//
// The playback thread gives every due audio chunk to an AudioSink as an
// AudioFrameRecord, configures the sink when a recording opens and stops it on
// pause, stop, seek, the end of playback and speeds other than normal.
// AudioOutput is the sink that plays; tests of the engine use their own.
#pragma once

#include <cstdint>
#include <optional>

// Kind of an audio chunk that holds IMA-ADPCM sound.
constexpr std::uint32_t kAudioKindImaAdpcm = 48;

// One due audio chunk (about one second of sound). The data is borrowed for
// the call only.
struct AudioFrameRecord {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t kind = 0;  // kAudioKindImaAdpcm for recorded sound
    std::uint32_t reserved = 0;
    std::uint32_t speedLabel = 0;  // index of the speed label text
    std::int64_t timestamp = 0;    // nanoseconds from the start of the recording
    std::uint32_t readPass = 0;    // the player's number for its pass over the recording
};

// The sound heard now: its time in its recording (nanoseconds, as the
// chunks' time stamps count) and the player's read pass of its chunk.
struct HeardSound {
    std::int64_t time = 0;
    std::uint32_t readPass = 0;

    bool operator==(const HeardSound&) const = default;
};

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Takes the audio format of the recording that opens: WAVE format tag
    // (17 = IMA ADPCM, 1 = PCM), channels, samples per second and bits per
    // sample. True when the sink can play afterwards.
    virtual bool SetFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                           std::uint16_t bitsPerSample) = 0;

    // Queues one chunk. Result 0 when it was taken — `latencyMs` is then the
    // sound queued ahead of what is playing, in milliseconds — or −1 when the
    // sink cannot play (the playback thread goes on without sound).
    virtual int Play(const AudioFrameRecord& record, int& latencyMs) = 0;

    // Silences and rewinds the output; the next chunk starts a fresh run.
    virtual void Stop() = 0;

    // The sound the device is sounding now; none while nothing of a chunk
    // sounds (stopped, a block left silent or untouched) or when the sink
    // cannot tell. The playback thread keeps the pictures on it.
    virtual std::optional<HeardSound> SoundingTime() { return std::nullopt; }
};
