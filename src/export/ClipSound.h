// ClipSound: the sound of a clip. RecordingSound reads one recording's
// audio chunks in order and gives its samples as 16-bit mono at the
// recording's own rate; SoundResampler turns runs of such samples into the
// clip's rate (kClipSoundRate, float), continuously across recordings, so
// that the sound keeps the picture's time line however many recordings
// follow each other.
//
// Chunks: IMA-ADPCM (format tag 17, the card's recordings) or PCM of 8 or
// 16 bits (tag 1, the PC backups), one or two channels (two are mixed).
// A chunk the reader gives back empty, and any other format, is silence of
// one second, so a damaged chunk never shifts the sound against the picture.
#pragma once

#include "container/AVIDec.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

inline constexpr int kClipSoundRate = 48000;

class RecordingSound {
public:
    // Reads through `reader` (opened, at its first audio chunk), which must
    // outlive this object.
    explicit RecordingSound(AVIDec& reader);

    int Rate() const { return rate_; }
    // Passes over `count` samples.
    void Skip(int64_t count);
    // Appends the next `count` samples to `out`; silence where the
    // recording's sound has ended.
    void Take(int64_t count, std::vector<int16_t>& out);

private:
    // Decodes the next chunk into the buffer; false at the end of the sound.
    bool Refill();

    AVIDec& reader_;
    avi::WaveFormat wave_{};
    int rate_ = 0;
    AviAudioFrame chunk_;
    std::vector<int16_t> buffer_;
    size_t used_ = 0;
    bool ended_ = false;
};

class SoundResampler {
public:
    SoundResampler();
    ~SoundResampler();
    SoundResampler(const SoundResampler&) = delete;
    SoundResampler& operator=(const SoundResampler&) = delete;

    // Appends the resampled `samples` (at `rate`) to `out`. A change of rate
    // first drains what the previous rate left. False when FFmpeg refuses.
    bool Push(std::span<const int16_t> samples, int rate, std::vector<float>& out);
    // Appends what is still held back.
    bool Drain(std::vector<float>& out);

private:
    bool Convert(const int16_t* samples, int count, std::vector<float>& out);

    SwrContext* swr_ = nullptr;
    int rate_ = 0;
};
