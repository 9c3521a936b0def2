// Sound through the real output: a simulator recording played by the engine
// into AudioOutput on SDL's "disk" driver writes the recording's tone.
#include "PlaybackTestSupport.h"
#include "audio/AudioOutput.h"
#include "audio/SdlPcmDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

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

TEST(PlaybackSoundTest, RecordingToneReachesTheSoundDevice) {
    ScratchDir dir;
    auto spec = SmallRecording(2);
    spec.recording.toneHz = 700;
    const std::string recording = dir.File("tone.avi");
    WriteRecording(recording, spec);
    const std::string output = dir.File("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

    {
        AudioOutput sound;
        ASSERT_TRUE(sound.CreateDevice(OpenSdlPcmDevice()));
        Timeline timeline;
        TestOwner owner(timeline);
        LoggingPlayer player(timeline, &owner, &sound);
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
    ASSERT_GE(bestLength, 8080u) << "less than half a second of sound in " << samples.size() << " samples";
    const std::vector<int16_t> sound(samples.begin() + static_cast<long>(best),
                                     samples.begin() + static_cast<long>(best + 8080));
    double peak = 0, peakFrequency = 0;
    for (double f = 200; f <= 3000; f += 10) {
        const double power = PowerAt(sound, f, 16160);
        if (power > peak) {
            peak = power;
            peakFrequency = f;
        }
    }
    EXPECT_NEAR(peakFrequency, 700, 10);
}

}  // namespace
