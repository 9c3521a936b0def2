// The SDL2 sound device without a sound card: SDL's "dummy" driver consumes
// sound, its "disk" driver writes what it plays to a file, and a driver that
// does not exist is the "no device" case.
#include "audio/SdlPcmDevice.h"

#include "audio/AudioOutput.h"
#include "audio/AudioTestSignals.h"
#include "audio/TraceLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Catches what the process writes to its standard error (file descriptor 2)
// for the lifetime of the object.
class StandardErrorCapture {
public:
    StandardErrorCapture() : path_(::testing::TempDir() + "orb_audio_stderr_" + std::to_string(::getpid()) + ".txt") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StandardErrorCapture() {
        Restore();
        std::remove(path_.c_str());
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Ends the capture and gives what was written.
    std::string Text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

std::uint32_t PlayPosition(PcmBuffer& buffer) {
    std::uint32_t position = 0;
    EXPECT_TRUE(buffer.GetPlayPosition(position));
    return position;
}

// Follows the play position until the device has played `bytes` bytes (going
// round the buffer of `size` bytes as often as needed). A generous limit only
// guards against a device that never plays.
bool WaitUntilPlayed(PcmBuffer& buffer, std::uint32_t size, std::uint64_t bytes) {
    std::uint64_t played = 0;
    std::uint32_t last = PlayPosition(buffer);
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (played < bytes) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(2ms);
        const std::uint32_t now = PlayPosition(buffer);
        played += (now + size - last) % size;
        last = now;
    }
    return true;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Le16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "orb_audio_" + std::to_string(::getpid()) + "_" + name;
}

TEST(SdlPcmDevice, DummyDriverConsumesTheBufferAndAdvancesThePlayPosition) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto device = OpenSdlPcmDevice();
    ASSERT_NE(device, nullptr);

    const PcmFormat formats[] = {{1, 8080, 16}, {2, 44100, 16}, {1, 11025, 8}};
    for (const PcmFormat& format : formats) {
        const std::uint32_t frame = format.channels * format.bitsPerSample / 8;
        const std::uint32_t size = 4096 * frame;
        auto buffer = device->CreateBuffer(format, size);
        ASSERT_NE(buffer, nullptr) << format.sampleRate;
        EXPECT_EQ(PlayPosition(*buffer), 0u);
        const std::vector<std::uint8_t> block(size / 2, 0x11);
        EXPECT_EQ(buffer->Write(size / 2, block), PcmWriteStatus::kWritten);
        EXPECT_EQ(buffer->Write(size / 2 + frame, block), PcmWriteStatus::kOutOfRange);

        ASSERT_TRUE(buffer->Start());
        ASSERT_TRUE(WaitUntilPlayed(*buffer, size, 1)) << "the dummy driver never took sound";
        buffer->Stop();
        const std::uint32_t stopped = PlayPosition(*buffer);
        EXPECT_EQ(stopped % frame, 0u) << "the play position moves in whole frames";
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(PlayPosition(*buffer), stopped) << "a stopped buffer is not played";
        ASSERT_TRUE(buffer->Rewind());
        EXPECT_EQ(PlayPosition(*buffer), 0u);
    }
}

// A buffer dropped while it plays (the output changing format) closes its
// SDL device behind the scenes; its sound memory goes at once, so SDL's
// thread must not touch it any more (AddressSanitizer sees it if it does).
// The dummy driver opens one device at a time: the next buffer waits for
// that close. Devices still closing when the device goes are closed then.
TEST(SdlPcmDevice, BufferDroppedWhilePlayingMakesWayForTheNext) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto device = OpenSdlPcmDevice();
    ASSERT_NE(device, nullptr);
    const PcmFormat formats[] = {{1, 8080, 16}, {1, 16160, 16}, {2, 44100, 16}};
    std::unique_ptr<PcmBuffer> playing;
    for (const PcmFormat& format : formats) {
        const std::uint32_t size = 4096 * format.channels * format.bitsPerSample / 8;
        playing.reset();
        playing = device->CreateBuffer(format, size);
        ASSERT_NE(playing, nullptr) << format.sampleRate;
        ASSERT_TRUE(playing->Start());
        ASSERT_TRUE(WaitUntilPlayed(*playing, size, size / 4)) << format.sampleRate;
    }
    playing.reset();
    device.reset();
}

TEST(SdlPcmDevice, RefusesFormatsItCannotPlayExactly) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    audio_test::TraceLog log;
    auto device = OpenSdlPcmDevice();
    ASSERT_NE(device, nullptr);
    const PcmFormat formats[] = {{1, 8080, 4}, {0, 8080, 16}, {1, 0, 16}, {9, 8080, 16}};
    for (const PcmFormat& format : formats) {
        EXPECT_EQ(device->CreateBuffer(format, 16160), nullptr) << format.channels << " " << format.bitsPerSample;
    }
    EXPECT_EQ(device->CreateBuffer({1, 8080, 16}, 16161), nullptr) << "not a whole number of frames";
    EXPECT_TRUE(log.Contains("SdlPcmDevice::CreateBuffer - cannot play 1 channels, 8080 Hz, 4 bits in 16160 bytes\n"));
}

TEST(SdlPcmDevice, DiskDriverPlaysTheBufferBytesInALoop) {
    const std::string file = TempPath("disk.raw");
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv output("SDL_DISKAUDIOFILE", file);
        auto device = OpenSdlPcmDevice();
        ASSERT_NE(device, nullptr);
        const auto pcm = Le16(audio_test::Tone(8080));
        const auto size = static_cast<std::uint32_t>(pcm.size());
        auto buffer = device->CreateBuffer({1, 8080, 16}, size);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Write(0, pcm), PcmWriteStatus::kWritten);
        ASSERT_TRUE(buffer->Start());
        ASSERT_TRUE(WaitUntilPlayed(*buffer, size, size + 4096));
        buffer->Stop();
    }
    const auto written = ReadFile(file);
    std::remove(file.c_str());

    // Whatever silence came before the start, the file holds the buffer and
    // then the buffer's start again.
    auto expected = Le16(audio_test::Tone(8080));
    expected.insert(expected.end(), expected.begin(), expected.begin() + 2048);
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end())
        << "the disk driver's file (" << written.size() << " bytes) does not hold the looped buffer";
}

TEST(SdlPcmDevice, DiskDriverAppliesTheAttenuation) {
    struct Case {
        int attenuation;
        int sample;  // what a sample of 10 000 becomes
    };
    const Case cases[] = {{0, 10000}, {-600, 5012}, {-2000, 1000}, {kSilentAttenuation, 0}};
    for (const Case& c : cases) {
        const std::string file = TempPath("volume.raw");
        const std::uint32_t frames = 2048;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            ScopedEnv output("SDL_DISKAUDIOFILE", file);
            auto device = OpenSdlPcmDevice();
            ASSERT_NE(device, nullptr);
            auto buffer = device->CreateBuffer({1, 8080, 16}, frames * 2);
            ASSERT_NE(buffer, nullptr);
            ASSERT_EQ(buffer->Write(0, Le16(std::vector<std::int16_t>(frames, 10000))), PcmWriteStatus::kWritten);
            buffer->SetVolume(c.attenuation);
            ASSERT_TRUE(buffer->Start());
            ASSERT_TRUE(WaitUntilPlayed(*buffer, frames * 2, frames * 2));
            buffer->Stop();
        }
        const auto written = ReadFile(file);
        std::remove(file.c_str());
        ASSERT_GE(written.size(), frames * 2u) << c.attenuation;
        std::uint32_t scaled = 0;
        for (std::size_t i = 0; i + 1 < written.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(written[i] | written[i + 1] << 8));
            if (std::abs(sample - c.sample) <= 1) {
                ++scaled;
                continue;
            }
            ASSERT_EQ(sample, 0) << "attenuation " << c.attenuation << ": neither silence nor the scaled sample";
        }
        if (c.sample != 0) {
            EXPECT_GE(scaled, frames) << c.attenuation;
        }
    }
}

TEST(SdlPcmDevice, NonexistentDriverIsTheNoDeviceCase) {
    ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
    audio_test::TraceLog log;
    auto device = OpenSdlPcmDevice();
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(log.Contains("SdlPcmDevice::Open - no sound driver: ")) << log.Text();

    AudioOutput output;
    EXPECT_FALSE(output.CreateDevice(std::move(device)));
    const auto chunk = audio_test::ToneChunk();
    const AudioFrameRecord record = audio_test::Record(chunk);
    int latency = -1;
    EXPECT_EQ(output.Play(record, latency), -1);
    EXPECT_EQ(latency, 0);
    EXPECT_TRUE(log.Contains("CAudioCtx::Process ddsound init failed cuz no device or something \n"));
}

TEST(SdlPcmDevice, DeviceThatDoesNotOpenIsTheNoDeviceCase) {
    // The disk driver starts, but its device cannot open a file in a folder
    // that does not exist.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", TempPath("missing-folder/out.raw"));
    audio_test::TraceLog log;
    AudioOutput output;
    EXPECT_FALSE(output.CreateDevice(OpenSdlPcmDevice()));
    EXPECT_TRUE(
        log.Contains("SdlPcmBuffer::Open - SDL_OpenAudioDevice failed for 1 channels, 8080 Hz, format 0x8010: "))
        << log.Text();
    const auto chunk = audio_test::ToneChunk();
    const AudioFrameRecord record = audio_test::Record(chunk);
    int latency = -1;
    EXPECT_EQ(output.Play(record, latency), -1);
    EXPECT_TRUE(log.Contains("CAudioCtx::Process ddsound init failed cuz no device or something \n"));
}

TEST(SdlPcmDevice, AudioOutputPlaysThroughTheDummyDriver) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    AudioOutput output;
    ASSERT_TRUE(output.CreateDevice(OpenSdlPcmDevice()));
    const auto chunk = audio_test::ToneChunk();
    const AudioFrameRecord record = audio_test::Record(chunk);
    int latency = -1;
    ASSERT_EQ(output.Play(record, latency), 0);
    EXPECT_EQ(latency, 0);
    ASSERT_TRUE(output.Started());
    // One block is queued; however much of it SDL has taken by now, the
    // second chunk finds at most that one second ahead of the cursor.
    ASSERT_EQ(output.Play(record, latency), 0);
    EXPECT_GE(latency, 0);
    EXPECT_LE(latency, 1000);
    EXPECT_EQ(output.WritePosition(), 2 * output.BlockSize());
    output.Stop();
    EXPECT_FALSE(output.Started());
}

// The playback thread plays while the window's thread changes the volume and
// stops, and SDL's thread takes the sound: every call stays whole (run it
// under ThreadSanitizer to see the locking).
TEST(SdlPcmDevice, AudioOutputTakesCallsFromSeveralThreads) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    AudioOutput output;
    ASSERT_TRUE(output.CreateDevice(OpenSdlPcmDevice()));
    const auto chunk = audio_test::ToneChunk();
    const AudioFrameRecord record = audio_test::Record(chunk);

    std::atomic<bool> playing{true};
    std::jthread window([&] {
        for (int level = 0; playing.load(); level = (level + 1) % 11) {
            output.SetAttenuation(AttenuationForVolumeLevel(level));
            if (level == 10) output.Stop();
            std::this_thread::yield();
        }
    });
    int taken = 0;
    for (int i = 0; i < 300; ++i) {
        int latency = -1;
        if (output.Play(record, latency) == 0) ++taken;
        EXPECT_GE(latency, 0);
        EXPECT_LE(latency, 30000);
    }
    playing = false;
    EXPECT_EQ(taken, 300);
}

TEST(SdlPcmDevice, SoundLibraryMessagesGoToTheTraceLogNotTheTerminal) {
    // SDL's ALSA driver with a device ALSA does not know: ALSA complains
    // through its error handler whatever sound card the machine has.
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    ScopedEnv device("AUDIODEV", "orbplayer-test-no-such-device");
    audio_test::TraceLog log;
    StandardErrorCapture terminal;
    AudioOutput output;
    EXPECT_FALSE(output.CreateDevice(OpenSdlPcmDevice()));
    const std::string printed = terminal.Text();
    EXPECT_EQ(printed, "");
    if (log.Contains("SdlPcmDevice::Open - no sound driver: ")) GTEST_SKIP() << "SDL has no ALSA driver here";
    EXPECT_TRUE(log.Contains("ALSA lib ")) << log.Text();
    EXPECT_TRUE(log.Contains("orbplayer-test-no-such-device")) << log.Text();
}

}  // namespace
