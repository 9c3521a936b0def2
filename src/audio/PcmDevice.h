// The sound device behind AudioOutput: a looping PCM buffer with a readable
// play position.
//
// A PcmDevice creates PcmBuffers in the format asked for. A started buffer
// plays its bytes from the play position on, going back to its start at its
// end, until it is stopped; the play position is the byte offset of the next
// byte the device takes. SdlPcmDevice.h is the real device; tests use fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

// Attenuation of a silent output, in hundredths of a decibel.
constexpr int kSilentAttenuation = -10000;

struct PcmFormat {
    int channels = 1;
    int sampleRate = 8080;
    int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed little-endian)

    bool operator==(const PcmFormat&) const = default;
};

enum class PcmWriteStatus {
    kWritten,
    kLost,        // the device went away; Restore may bring it back
    kOutOfRange,  // the region does not lie inside the buffer
};

class PcmBuffer {
public:
    virtual ~PcmBuffer() = default;

    // Reads the play position (a byte offset). False when the device is lost.
    virtual bool GetPlayPosition(std::uint32_t& position) = 0;

    // Moves the play position to the start of the buffer.
    virtual bool Rewind() = 0;

    // Copies `bytes` into the buffer at byte `offset`.
    virtual PcmWriteStatus Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) = 0;

    // Brings a lost buffer back with its contents; true on success.
    virtual bool Restore() = 0;

    // Starts looping playback from the play position; true on success.
    virtual bool Start() = 0;

    // Stops playback; the play position stays where it is.
    virtual void Stop() = 0;

    // Attenuation in hundredths of a decibel: 0 is full volume, −10 000 silent.
    virtual void SetVolume(int attenuation) = 0;
};

class PcmDevice {
public:
    virtual ~PcmDevice() = default;

    // A stopped buffer of `bytes` bytes (a whole number of sample frames) in
    // exactly `format`, filled with silence and rewound; null when the device
    // cannot play that format (the device traces why).
    virtual std::unique_ptr<PcmBuffer> CreateBuffer(const PcmFormat& format, std::uint32_t bytes) = 0;
};
