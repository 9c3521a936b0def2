// Sound and picture: a simulator recording played by the engine into
// AudioOutput on SDL's "disk" driver writes the recording's tone, as long as
// the recording, and the latency the output reports matches the sound the
// disk file shows still queued; with a device that plays slower than its
// nominal rate the pictures keep to the sound heard.
#include "PlaybackTestSupport.h"
#include "audio/AudioOutput.h"
#include "audio/SdlPcmDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>

namespace {

using namespace playback_test;

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8)));
    return samples;
}

// Power of `frequency` in the samples (Goertzel).
double PowerAt(const std::vector<int16_t>& samples, double frequency, double rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The output, watched: after every chunk, the latency it reported, the chunks
// queued before this one and how far the disk driver's file had grown.
class WatchedOutput final : public AudioSink {
public:
    struct Chunk {
        int latencyMs;
        int queuedBefore;
        uintmax_t fileBytes;
    };

    WatchedOutput(AudioOutput& output, std::string file) : output_(output), file_(std::move(file)) {}

    bool SetFormat(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) override {
        return output_.SetFormat(formatTag, channels, sampleRate, bitsPerSample);
    }
    int Play(const AudioFrameRecord& record, int& latencyMs) override {
        std::error_code error;
        const uintmax_t fileBytes = std::filesystem::file_size(file_, error);
        const int result = output_.Play(record, latencyMs);
        if (result == 0) chunks.push_back({latencyMs, static_cast<int>(chunks.size()), error ? 0 : fileBytes});
        return result;
    }
    void Stop() override { output_.Stop(); }

    std::vector<Chunk> chunks;  // written by the playback thread only while it plays

private:
    AudioOutput& output_;
    const std::string file_;
};

TEST(PlaybackSoundTest, RecordingToneReachesTheSoundDeviceWholeAndInStep) {
    constexpr int kSeconds = 4;
    constexpr size_t kRate = 16160;
    ScratchDir dir;
    auto spec = SmallRecording(kSeconds);
    spec.recording.toneHz = 700;
    const std::string recording = dir.File("tone.avi");
    WriteRecording(recording, spec);
    const std::string output = dir.File("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

    AudioOutput sound;
    WatchedOutput watched(sound, output);
    {
        ASSERT_TRUE(sound.CreateDevice(OpenSdlPcmDevice()));
        Timeline timeline;
        TestOwner owner(timeline);
        LoggingPlayer player(timeline, &owner, &watched);
        ASSERT_EQ(player.OpenFile(recording), 0);
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(timeline.WaitForMessage(UM_PLAY_END));
        ASSERT_TRUE(Eventually([&] { return player.GetPlayState() == kStatePaused; }));
        sound.Destroy();
    }
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    // The longest stretch of sound, at the recording's 16 160 Hz.
    const std::vector<int16_t> samples = ReadSamples(output);
    size_t best = 0, bestLength = 0;
    for (size_t i = 0; i < samples.size();) {
        size_t j = i;
        size_t quiet = 0;
        while (j < samples.size() && quiet < 64) quiet = samples[j++] == 0 ? quiet + 1 : 0;
        if (j - i > bestLength) {
            best = i;
            bestLength = j - i;
        }
        i = j;
    }
    ASSERT_GE(bestLength, kRate / 2) << "less than half a second of sound in " << samples.size() << " samples";
    // The whole recording, once: no second left out, none played twice. The
    // end of playback silences the output when the last picture is shown, so
    // the sound of the last frame period (and the picture's lead of a few
    // milliseconds) may be cut.
    const size_t framePeriod = kRate / 15;
    EXPECT_LE(bestLength, kSeconds * kRate + 64);
    EXPECT_GE(bestLength, kSeconds * kRate - 2 * framePeriod);
    const std::vector<int16_t> stretch(samples.begin() + static_cast<long>(best),
                                       samples.begin() + static_cast<long>(best + kRate / 2));
    double peak = 0, peakFrequency = 0;
    for (double f = 200; f <= 3000; f += 10) {
        const double power = PowerAt(stretch, f, kRate);
        if (power > peak) {
            peak = power;
            peakFrequency = f;
        }
    }
    EXPECT_NEAR(peakFrequency, 700, 10);

    // The sound queued when a chunk came: the chunks written before it less
    // what the device had played (the file's growth since the sound began).
    ASSERT_EQ(watched.chunks.size(), static_cast<size_t>(kSeconds));
    const uintmax_t onsetBytes = best * 2;
    const double blockMs = 1000;
    for (const WatchedOutput::Chunk& chunk : watched.chunks) {
        if (chunk.queuedBefore == 0) {
            EXPECT_EQ(chunk.latencyMs, 0) << "the first chunk starts the sound";
            continue;
        }
        const double playedMs =
            chunk.fileBytes > onsetBytes ? (chunk.fileBytes - onsetBytes) * 1000.0 / (2 * kRate) : 0;
        const double queuedMs = chunk.queuedBefore * blockMs - playedMs;
        EXPECT_NEAR(chunk.latencyMs, queuedMs, blockMs) << "chunk " << chunk.queuedBefore;
    }
}

// A sound device that plays 10 % slower than its nominal rate: the sound
// heard runs at 0.9 of the wall clock from the first chunk on, while the
// latency it reports counts the queued bytes at the nominal rate, as a
// device's buffer positions do.
class SlowSoundDevice final : public AudioSink {
public:
    bool SetFormat(uint16_t, uint16_t, uint32_t, uint16_t) override { return true; }
    int Play(const AudioFrameRecord& record, int& latencyMs) override {
        std::lock_guard lock(mutex_);
        if (!start_) {
            start_ = std::chrono::steady_clock::now();
            firstChunk_ = record.timestamp;
            readPass_ = record.readPass;
            written_ = 0;
        }
        latencyMs = std::max<int>(0, static_cast<int>((firstChunk_ + written_ * kSecond - HeardLocked()) / 1000000));
        ++written_;
        return 0;
    }
    void Stop() override {
        std::lock_guard lock(mutex_);
        start_.reset();
    }
    std::optional<HeardSound> SoundingTime() override {
        std::lock_guard lock(mutex_);
        if (!start_) return std::nullopt;
        return HeardSound{HeardLocked(), readPass_};
    }

private:
    static constexpr int64_t kSecond = 1000000000;
    int64_t HeardLocked() const {
        const auto played =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *start_);
        return firstChunk_ + played.count() * 9 / 10;
    }

    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> start_;
    int64_t firstChunk_ = 0;
    uint32_t readPass_ = 0;
    int64_t written_ = 0;
};

// The video output: each picture shown with the sound heard at that moment.
class PictureBesideSound final : public VideoFrameOutput, public PlaybackOwner {
public:
    struct Shown {
        uint32_t frame;
        std::optional<HeardSound> heard;
    };
    PictureBesideSound(Timeline& timeline, AudioSink& sound) : messages_(timeline), sound_(sound) {}

    bool ShowFrame(const VideoFrameRecord& record) override {
        const std::optional<HeardSound> heard = sound_.SoundingTime();
        std::lock_guard lock(mutex_);
        shown_.push_back({record.frameIndex, heard});
        return true;
    }
    void ForgetLastFrame() override {}
    MessageTarget& Messages() override { return messages_; }
    VideoFrameOutput* FirstVideoOutput() override { return this; }
    uint32_t SpeedLabel() const override { return 5; }

    std::vector<Shown> Pictures() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    RecordingMessages messages_;
    AudioSink& sound_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

// A picture is shown when its time has come by the sound heard, never ahead
// of it: waiting pictures are not let through early, and the clock keeps to
// the sound a slow device really plays rather than to the latency it
// reported when a chunk was queued. A busy machine can only make pictures
// late (or dropped), so the bound holds under load.
TEST(PlaybackSoundTest, PicturesNeverRunAheadOfTheSoundHeard) {
    constexpr int kSeconds = 3;
    constexpr double kFrameMs = 1000.0 / 15;
    ScratchDir dir;
    const std::string recording = dir.File("slow.avi");
    WriteRecording(recording, SmallRecording(kSeconds));

    Timeline timeline;
    SlowSoundDevice sound;
    PictureBesideSound view(timeline, sound);
    {
        LoggingPlayer player(timeline, &view, &sound);
        ASSERT_EQ(player.OpenFile(recording), 0);
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(timeline.WaitForMessage(UM_PLAY_END));
    }
    size_t measured = 0;
    for (const PictureBesideSound::Shown& shown : view.Pictures()) {
        if (!shown.heard || shown.frame == 0) continue;
        ++measured;
        const double leadMs = shown.frame * kFrameMs - shown.heard->time / 1e6;
        EXPECT_LE(leadMs, 5.0) << "frame " << shown.frame << " shown ahead of the sound heard";
    }
    EXPECT_GE(measured, 10u) << "too few pictures shown beside sound";
}

}  // namespace
