/*
 * Brings the recorder's sound chunks to one continuous float stream at the clip's rate.
 * RecordingSound pulls chunks as needed: Skip and Take use up the buffer and call Refill when it
 * is empty, so chunk borders do not show to the caller. The caller passes the taken samples to
 * SoundResampler::Push, which keeps its state between calls and across recordings of the same
 * rate. Drain must come last, or the end of the sound stays inside the resampler.
 */
#include "export/ClipSound.h"

#include "audio/ImaAdpcm.h"

#include <algorithm>

namespace {

constexpr int kDefaultRecorderRate = 16160;

// The sum is made in int, so loud channels do not overflow: 30000 and 20000 give 25000.
int16_t Mixed(int a, int b) { return static_cast<int16_t>((a + b) / 2); }

}  // namespace

RecordingSound::RecordingSound(AVIDec& reader) : reader_(reader) {
    if (const avi::WaveFormat* wave = reader.WaveFormat()) wave_ = *wave;
    // The rate is above zero in every case, which Refill needs for its silence. Without a wave
    // header the format tag stays 0, so every chunk becomes silence.
    rate_ = wave_.samplesPerSec > 0 && wave_.samplesPerSec <= 192000 ? static_cast<int>(wave_.samplesPerSec)
                                                                     : kDefaultRecorderRate;
}

bool RecordingSound::Refill() {
    // Drops the old samples, so it may be called only when all of them are used. The end is
    // remembered, and the reader is not asked again after it.
    buffer_.clear();
    used_ = 0;
    if (ended_ || !reader_.ReadAudioInto(chunk_)) {
        ended_ = true;
        return false;
    }
    const std::span<const uint8_t> data = chunk_.Data();
    const bool stereo = wave_.channels == 2;
    if (wave_.formatTag == avi::kWaveFormatImaAdpcm && !data.empty()) {
        buffer_.resize(ImaAdpcmSampleCount(data.size()));
        // The buffer is sized for the expected count first, then cut to what was really decoded.
        buffer_.resize(DecodeImaAdpcm(data, buffer_));
    } else if (wave_.formatTag == avi::kWaveFormatPcm && wave_.bitsPerSample == 16 && !data.empty()) {
        const size_t frameBytes = stereo ? 4 : 2;
        for (size_t at = 0; at + frameBytes <= data.size(); at += frameBytes) {
            const int left = static_cast<int16_t>(data[at] | data[at + 1] << 8);
            buffer_.push_back(stereo ? Mixed(left, static_cast<int16_t>(data[at + 2] | data[at + 3] << 8))
                                     : static_cast<int16_t>(left));
        }
    } else if (wave_.formatTag == avi::kWaveFormatPcm && wave_.bitsPerSample == 8 && !data.empty()) {
        const size_t frameBytes = stereo ? 2 : 1;
        for (size_t at = 0; at + frameBytes <= data.size(); at += frameBytes) {
            // 8-bit PCM is unsigned with its middle at 128: 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            const int left = (data[at] - 128) << 8;
            buffer_.push_back(stereo ? Mixed(left, (data[at + 1] - 128) << 8) : static_cast<int16_t>(left));
        }
    }
    // One chunk is one second: what cannot be decoded stays in time as silence.
    if (buffer_.empty()) buffer_.assign(static_cast<size_t>(rate_), 0);
    return true;
}

void RecordingSound::Skip(int64_t count) {
    while (count > 0) {
        if (used_ == buffer_.size() && !Refill()) return;
        const size_t step = std::min<size_t>(static_cast<size_t>(count), buffer_.size() - used_);
        used_ += step;
        count -= static_cast<int64_t>(step);
    }
}

void RecordingSound::Take(int64_t count, std::vector<int16_t>& out) {
    while (count > 0) {
        if (used_ == buffer_.size() && !Refill()) {
            // The caller gets exactly `count` samples: with 1000 asked and 400 left, 600 zeros
            // follow.
            out.insert(out.end(), static_cast<size_t>(count), 0);
            return;
        }
        const size_t step = std::min<size_t>(static_cast<size_t>(count), buffer_.size() - used_);
        out.insert(out.end(), buffer_.begin() + static_cast<ptrdiff_t>(used_),
                   buffer_.begin() + static_cast<ptrdiff_t>(used_ + step));
        used_ += step;
        count -= static_cast<int64_t>(step);
    }
}

SoundResampler::SoundResampler() = default;

SoundResampler::~SoundResampler() { swr_free(&swr_); }

bool SoundResampler::Convert(const int16_t* samples, int count, std::vector<float>& out) {
    // This is an upper bound, so the output grows by it and is then cut to the samples made. After
    // a failed conversion it has its old length again.
    const int room = swr_get_out_samples(swr_, count);
    if (room < 0) return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room));
    uint8_t* output = reinterpret_cast<uint8_t*>(out.data() + at);
    const uint8_t* input = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(swr_, &output, room, samples != nullptr ? &input : nullptr, count);
    out.resize(at + static_cast<size_t>(std::max(made, 0)));
    return made >= 0;
}

bool SoundResampler::Push(std::span<const int16_t> samples, int rate, std::vector<float>& out) {
    // The old rate's tail has to be written before samples of the new rate. Drain also frees the
    // context, so the next step builds one for the new rate.
    if (swr_ != nullptr && rate != rate_ && !Drain(out)) return false;
    if (swr_ == nullptr) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, kClipSoundRate, &mono, AV_SAMPLE_FMT_S16, rate, 0,
                                nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        rate_ = rate;
    }
    // Empty input stops here, because a null pointer would tell Convert to flush the resampler.
    return samples.empty() || Convert(samples.data(), static_cast<int>(samples.size()), out);
}

bool SoundResampler::Drain(std::vector<float>& out) {
    if (swr_ == nullptr) return true;
    const bool drained = Convert(nullptr, 0, out);
    // Freed even when the flush fails, so a later Push starts with a fresh context.
    swr_free(&swr_);
    return drained;
}
