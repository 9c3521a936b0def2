#include "audio/SdlPcmDevice.h"

#include "app/DebugPrint.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// ALSA's error lines (SDL's ALSA driver when there is no sound card: "ALSA
// lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default" and a dozen
// more) go to the trace log instead of the terminal. The library prints
// them through its own error handler, which SDL leaves alone.
extern "C" void AlsaErrorToTraceLog(const char* file, int line, const char* function, int error, const char* format,
                                    ...) {
    char text[kDebugLineLimit];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (error != 0) {
        DebugPrint("ALSA lib %s:%d:(%s) %s: %s\n", file, line, function, text, snd_strerror(error));
    } else {
        DebugPrint("ALSA lib %s:%d:(%s) %s\n", file, line, function, text);
    }
}

void SendAlsaErrorsToTraceLog() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaErrorToTraceLog); });
}

// Sample frames per SDL callback: about 60 ms at 8 080 Hz, so the play
// position moves in small steps.
constexpr Uint16 kCallbackFrames = 512;
constexpr int kMaxChannels = 8;

// Holds SDL's lock of one audio device: while it is held the callback does
// not run.
class AudioDeviceLock {
public:
    explicit AudioDeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
    ~AudioDeviceLock() { SDL_UnlockAudioDevice(device_); }
    AudioDeviceLock(const AudioDeviceLock&) = delete;
    AudioDeviceLock& operator=(const AudioDeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

float GainForAttenuation(int attenuation) {
    if (attenuation <= kSilentAttenuation) return 0.0f;
    return attenuation >= 0 ? 1.0f : std::pow(10.0f, static_cast<float>(attenuation) / 2000.0f);
}

void CopyWithGain(const Uint8* from, Uint8* to, std::size_t bytes, SDL_AudioFormat format, float gain) {
    if (gain >= 1.0f) {
        std::memcpy(to, from, bytes);
    } else if (format == AUDIO_U8) {
        for (std::size_t i = 0; i < bytes; ++i) {
            to[i] = static_cast<Uint8>(128 + std::lrint((from[i] - 128) * gain));
        }
    } else {
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            const auto sample = static_cast<Sint16>(static_cast<Uint16>(from[i] | from[i + 1] << 8));
            const auto scaled = static_cast<Uint16>(static_cast<Sint16>(std::lrint(sample * gain)));
            to[i] = static_cast<Uint8>(scaled & 0xFF);
            to[i + 1] = static_cast<Uint8>(scaled >> 8);
        }
    }
}

// Opens and closes SDL audio devices on a thread of its own.
//
// SDL_CloseAudioDevice waits for the device's thread, which first lets the
// sound of up to three callback periods drain (about 190 ms for a device at
// 8 080 Hz): a buffer that is replaced (a recording in another format
// opens) or released would otherwise hold up the thread that replaced it -
// the first picture of a recording waited for the close of the buffer the
// output started with. A device is paused before it is handed over, so its
// callback never runs again and the buffer it reads may go at once.
//
// Opening goes through the same thread, ahead of the closes waiting: drivers
// that open one device at a time ("dummy", "disk") refuse the next device
// while the last one is open, so a refusal while closes wait is followed by
// those closes and one more try. Every SDL call that may fail runs here, on
// a thread SDL started itself, because SDL keeps its error text per thread
// and frees it only for its own threads. Shut down (by the device, before
// SDL's audio subsystem stops) the thread closes what is left; later calls
// run on the caller's thread.
class DeviceThread {
public:
    DeviceThread() : thread_(SDL_CreateThread(&DeviceThread::Main, "orb-sound-device", this)) {}
    ~DeviceThread() { Shutdown(); }
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // The device opened for `spec` (SDL_OpenAudioDevice on the default
    // device), or 0 with SDL's reason in `why`.
    SDL_AudioDeviceID Open(const SDL_AudioSpec& spec, std::string& why) {
        std::unique_lock lock(mutex_);
        if (stopping_ || thread_ == nullptr) {
            lock.unlock();
            return OpenHere(spec, why);
        }
        answered_.wait(lock, [this] { return !request_ && !answer_; });
        request_ = spec;
        wake_.notify_one();
        answered_.wait(lock, [this] { return answer_.has_value(); });
        const Answer answer = *answer_;
        answer_.reset();
        answered_.notify_all();
        why = answer.why;
        return answer.device;
    }

    void Close(SDL_AudioDeviceID device) {
        SDL_PauseAudioDevice(device, 1);
        {
            std::lock_guard lock(mutex_);
            if (!stopping_ && thread_ != nullptr) {
                closes_.push_back(device);
                wake_.notify_one();
                return;
            }
        }
        SDL_CloseAudioDevice(device);
    }

    void Shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_one();
        }
        if (thread_ != nullptr) SDL_WaitThread(thread_, nullptr);
        thread_ = nullptr;
    }

private:
    struct Answer {
        SDL_AudioDeviceID device = 0;
        std::string why;
    };

    static int SDLCALL Main(void* self) {
        static_cast<DeviceThread*>(self)->Run();
        return 0;
    }

    static SDL_AudioDeviceID OpenHere(const SDL_AudioSpec& spec, std::string& why) {
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, &obtained, 0);
        if (device == 0) why = SDL_GetError();
        return device;
    }

    // Runs with the lock held; unlocks it around SDL's calls.
    void CloseOne(std::unique_lock<std::mutex>& lock) {
        const SDL_AudioDeviceID device = closes_.front();
        closes_.pop_front();
        lock.unlock();
        SDL_CloseAudioDevice(device);
        lock.lock();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || (request_ && !answer_) || !closes_.empty(); });
            if (request_ && !answer_) {
                const SDL_AudioSpec spec = *request_;
                Answer answer;
                lock.unlock();
                answer.device = OpenHere(spec, answer.why);
                lock.lock();
                if (answer.device == 0 && !closes_.empty()) {
                    while (!closes_.empty()) CloseOne(lock);
                    lock.unlock();
                    answer.device = OpenHere(spec, answer.why);
                    lock.lock();
                }
                request_.reset();
                answer_ = answer;
                answered_.notify_all();
                continue;
            }
            if (closes_.empty()) return;
            CloseOne(lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;      // work for the thread
    std::condition_variable answered_;  // an open answered, or the request slot free
    std::deque<SDL_AudioDeviceID> closes_;
    std::optional<SDL_AudioSpec> request_;
    std::optional<Answer> answer_;
    bool stopping_ = false;
    SDL_Thread* thread_;  // null when SDL could not start it: everything runs on the caller's thread
};

class SdlPcmBuffer final : public PcmBuffer {
public:
    SdlPcmBuffer(const SDL_AudioSpec& spec, std::uint32_t bytes, std::shared_ptr<DeviceThread> devices)
        : spec_(spec), bytes_(bytes, spec.silence), devices_(std::move(devices)) {
        spec_.callback = &SdlPcmBuffer::Callback;
        spec_.userdata = this;
    }
    ~SdlPcmBuffer() override { Close(); }
    SdlPcmBuffer(const SdlPcmBuffer&) = delete;
    SdlPcmBuffer& operator=(const SdlPcmBuffer&) = delete;

    // Opens the SDL device; false (traced with SDL's reason) when SDL refuses.
    bool Open() {
        deviceHoldsPiece_ = DriverHoldsAPiece();
        std::string why;
        device_ = devices_->Open(spec_, why);
        if (device_ != 0) return true;
        DebugPrint("SdlPcmBuffer::Open - SDL_OpenAudioDevice failed for %d channels, %d Hz, format 0x%x: %s\n",
                   spec_.channels, spec_.freq, spec_.format, why.c_str());
        return false;
    }

    // The byte sounding now: SDL's thread takes a callback's worth of sound
    // at a time, and the device sounds that piece over the following
    // callback period, so the position moves on with the clock from the
    // start of the piece last taken (as far as its end) rather than jumping
    // a whole piece ahead at every callback. With SDL's "disk" and "dummy"
    // drivers the piece taken is the piece sounding; a real sound card
    // still holds the piece before it (SDL keeps the card's buffer at two
    // callback periods), so there the position is one piece further back.
    bool GetPlayPosition(std::uint32_t& position) override {
        if (Lost()) return false;
        AudioDeviceLock lock(device_);
        position = SoundingPosition(std::chrono::steady_clock::now());
        return true;
    }

    bool Rewind() override {
        if (device_ == 0) return false;
        AudioDeviceLock lock(device_);
        play_ = 0;
        taken_ = pieceBytes_ = 0;
        return true;
    }

    PcmWriteStatus Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
            return PcmWriteStatus::kOutOfRange;
        }
        if (Lost()) return PcmWriteStatus::kLost;
        AudioDeviceLock lock(device_);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + offset);
        return PcmWriteStatus::kWritten;
    }

    bool Restore() override {
        Close();
        if (!Open()) return false;
        if (playing_) SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool Start() override {
        if (Lost()) return false;
        {
            AudioDeviceLock lock(device_);
            stoppedAt_.reset();
        }
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
        return true;
    }

    void Stop() override {
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 1);
            AudioDeviceLock lock(device_);
            stoppedAt_ = std::chrono::steady_clock::now();
        }
        playing_ = false;
    }

    void SetVolume(int attenuation) override {
        gain_.store(GainForAttenuation(attenuation), std::memory_order_relaxed);
    }

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        static_cast<SdlPcmBuffer*>(self)->Fill(stream, static_cast<std::size_t>(length));
    }

    // Runs with the device lock held.
    std::uint32_t SoundingPosition(std::chrono::steady_clock::time_point now) const {
        if (stoppedAt_) now = std::min(now, *stoppedAt_);
        const std::uint64_t frameBytes = spec_.channels * (SDL_AUDIO_BITSIZE(spec_.format) / 8);
        const double seconds = std::max(0.0, std::chrono::duration<double>(now - pieceTaken_).count());
        const auto sounded = static_cast<std::uint64_t>(seconds * spec_.freq) * frameBytes;
        std::uint64_t heard = taken_ - pieceBytes_ + std::min<std::uint64_t>(sounded, pieceBytes_);
        const std::uint64_t held = deviceHoldsPiece_ ? pieceBytes_ : 0;
        heard = heard > held ? heard - held : 0;
        return static_cast<std::uint32_t>(heard % bytes_.size());
    }

    // Runs on SDL's audio thread with the device lock held.
    void Fill(Uint8* stream, std::size_t length) {
        const float gain = gain_.load(std::memory_order_relaxed);
        std::size_t position = play_;
        pieceTaken_ = std::chrono::steady_clock::now();
        pieceBytes_ = length;
        taken_ += length;
        while (length > 0) {
            const std::size_t run = std::min(length, bytes_.size() - position);
            CopyWithGain(bytes_.data() + position, stream, run, spec_.format, gain);
            stream += run;
            length -= run;
            position = (position + run) % bytes_.size();
        }
        play_ = static_cast<std::uint32_t>(position);
    }

    // SDL's drivers for sound cards keep a piece queued on the card while
    // the callback fills the next; "disk" and "dummy" sound what they take.
    static bool DriverHoldsAPiece() {
        const char* driver = SDL_GetCurrentAudioDriver();
        return driver != nullptr && std::strcmp(driver, "disk") != 0 && std::strcmp(driver, "dummy") != 0;
    }

    bool Lost() const { return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

    void Close() {
        if (device_ != 0) devices_->Close(device_);
        device_ = 0;
    }

    SDL_AudioSpec spec_;
    // The looping buffer, the position of the next byte SDL's thread takes,
    // the bytes it took since the buffer was rewound and the piece it took
    // last (its length and when), when it was stopped (a stopped device
    // sounds nothing more): all under the device lock. Whether the
    // device holds a piece is set before SDL's thread starts.
    std::vector<Uint8> bytes_;
    std::uint32_t play_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t pieceBytes_ = 0;
    std::chrono::steady_clock::time_point pieceTaken_;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt_;
    bool deviceHoldsPiece_ = false;
    std::atomic<float> gain_{1.0f};
    SDL_AudioDeviceID device_ = 0;
    bool playing_ = false;
    std::shared_ptr<DeviceThread> devices_;
};

class SdlPcmDevice final : public PcmDevice {
public:
    SdlPcmDevice() = default;
    ~SdlPcmDevice() override {
        devices_->Shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlPcmDevice(const SdlPcmDevice&) = delete;
    SdlPcmDevice& operator=(const SdlPcmDevice&) = delete;

    std::unique_ptr<PcmBuffer> CreateBuffer(const PcmFormat& format, std::uint32_t bytes) override {
        SDL_AudioSpec spec{};
        spec.freq = format.sampleRate;
        spec.channels = static_cast<Uint8>(format.channels);
        spec.samples = kCallbackFrames;
        spec.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        spec.silence = format.bitsPerSample == 8 ? 0x80 : 0x00;
        const std::uint32_t frameBytes =
            static_cast<std::uint32_t>(format.channels) * static_cast<std::uint32_t>(format.bitsPerSample / 8);
        if ((format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.channels < 1 ||
            format.channels > kMaxChannels || format.sampleRate < 1 || bytes == 0 || bytes % frameBytes != 0) {
            DebugPrint(
                "SdlPcmDevice::CreateBuffer - cannot play %d channels, %d Hz, %d bits in %u "
                "bytes\n",
                format.channels, format.sampleRate, format.bitsPerSample, bytes);
            return nullptr;
        }
        auto buffer = std::make_unique<SdlPcmBuffer>(spec, bytes, devices_);
        if (!buffer->Open()) return nullptr;
        return buffer;
    }

private:
    std::shared_ptr<DeviceThread> devices_ = std::make_shared<DeviceThread>();
};

}  // namespace

std::unique_ptr<PcmDevice> OpenSdlPcmDevice() {
    SendAlsaErrorsToTraceLog();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugPrint("SdlPcmDevice::Open - no sound driver: %s\n", SDL_GetError());
        return nullptr;
    }
    return std::make_unique<SdlPcmDevice>();
}
