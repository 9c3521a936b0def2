/*
 * Queues one-second blocks of sound in a looping device buffer and measures how much lies ahead of
 * the play position. In Play, Latency checks that writing is still in step, FillBlock builds the
 * block, WriteBlock hands it to the device and AdvanceWritePosition moves on. All state is shared
 * under one mutex that a thread cannot take twice, so public methods must not call one another
 * while holding it. Play needs a device and a playable format first.
 */
#include "audio/AudioOutput.h"

#include "app/DebugPrint.h"
#include "audio/ImaAdpcm.h"

#include <algorithm>

namespace {

// One block is one second of PCM; larger blocks (formats beyond 16-bit
// stereo at 192 kHz or 8 channels at 48 kHz) are refused rather than
// allocated from a damaged header.
constexpr std::uint64_t kMaxBlockBytes = 1u << 20;

}  // namespace

// Level 7 gives −600, which is 6 dB down; level 1 gives −1800, and the next step down drops
// straight to kSilentAttenuation.
int AttenuationForVolumeLevel(int level) {
    if (level <= 0) return kSilentAttenuation;
    if (level >= 10) return 0;
    return (level - 10) * 200;
}

AudioOutput::~AudioOutput() { Destroy(); }

bool AudioOutput::CreateDevice(std::unique_ptr<PcmDevice> device) {
    std::lock_guard lock(mutex_);
    if (!device) {
        DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
        return false;
    }
    // The old buffer goes before the device that created it, an order Destroy keeps as well.
    buffer_.reset();
    device_ = std::move(device);
    return CreateBuffer();
}

bool AudioOutput::SetFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                            std::uint16_t bitsPerSample) {
    std::lock_guard lock(mutex_);
    if (formatTag == formatTag_ && channels == channels_ && sampleRate == sampleRate_) {
        return buffer_ != nullptr;
    }
    started_ = false;
    writePosition_ = wrapPosition_ = 0;
    StopBuffer();
    buffer_.reset();
    formatTag_ = formatTag;
    channels_ = channels;
    sampleRate_ = sampleRate;
    outputBits_ = formatTag == kWaveFormatImaAdpcm && bitsPerSample == 4 ? 16 : bitsPerSample;
    // Computed in 64 bits, which even the largest arguments cannot overflow. 16 bits at 8080 Hz
    // mono give 16 × 8080 / 8 × 1 = 16160 bytes. The cap below keeps 60 blocks within the 32 bits
    // of BufferBytes.
    const std::uint64_t blockSize = std::uint64_t{outputBits_} * sampleRate / 8 * channels;
    if (blockSize == 0 || blockSize > kMaxBlockBytes) {
        DebugPrint("CAudioCtx::SetFormat unplayable format: tag %u, %u channels, %u Hz, %u bits\n", formatTag, channels,
                   sampleRate, bitsPerSample);
        blockSize_ = 0;
        return false;
    }
    blockSize_ = static_cast<std::uint32_t>(blockSize);
    return CreateBuffer();
}

int AudioOutput::Play(const AudioFrameRecord& record, int& latencyMs) {
    std::lock_guard lock(mutex_);
    latencyMs = 0;
    if (!buffer_) {
        DebugPrint("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    if (!started_) {
        writePosition_ = wrapPosition_ = 0;
        ForgetBlockTimes();
        if (!buffer_->Rewind()) {
            DebugPrint("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
    } else if (!Latency(latencyMs)) {
        return -1;
    }

    if (record.size < 1 || record.data == nullptr || record.kind != kAudioKindImaAdpcm) {
        DebugPrint(
            "CAudioCtx::Process audio data ????? afrm.fsize %d < 1 || afrm.ftype %d != "
            "ft_imaadpcm  \n",
            static_cast<int>(record.size), static_cast<int>(record.kind));
        // The block keeps its older bytes, so its entry is cleared lest SoundingTime report their
        // chunk. Before playback has started the advance does not last: the next call sets the
        // position back to 0.
        blockChunks_[writePosition_ / blockSize_] = {kNoChunk, 0};
        AdvanceWritePosition();
        return 0;
    }
    const bool sound = FillBlock(record);
    // A failed write leaves the position alone, so the block is not skipped. The time entry is set
    // before the advance because its index comes from the write position.
    if (WriteBlock() != 0) return -1;
    blockChunks_[writePosition_ / blockSize_] = {sound ? record.timestamp : kNoChunk, record.readPass};
    AdvanceWritePosition();

    if (!started_) {
        // StopBuffer leaves the buffer silent, so the volume must be set again before starting.
        // Until Start succeeds, started_ stays false and the next call begins anew at block 0.
        buffer_->SetVolume(attenuation_);
        if (!buffer_->Rewind() || !buffer_->Start()) {
            writePosition_ = wrapPosition_ = 0;
            DebugPrint("CAudioCtx::Process Start to play failed XXX \n");
            return -1;
        }
        started_ = true;
        DebugPrint("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
    }
    return 0;
}

void AudioOutput::Stop() {
    std::lock_guard lock(mutex_);
    started_ = false;
    writePosition_ = wrapPosition_ = 0;
    StopBuffer();
}

std::optional<HeardSound> AudioOutput::SoundingTime() {
    std::lock_guard lock(mutex_);
    std::uint32_t play = 0;
    if (!buffer_ || !started_ || !buffer_->GetPlayPosition(play)) return std::nullopt;
    // Past the last block written (the output fell behind) the blocks hold
    // older sound.
    const std::uint32_t bytes = BufferBytes();
    // Distance from play to write position, taken round the buffer; adding the size first keeps
    // the unsigned difference from going below zero. With write at block 3 and play at block 5 it
    // is 58 of 60 blocks, so play has passed the written sound.
    if ((writePosition_ + bytes - play) % bytes > bytes / 2) return std::nullopt;
    const HeardSound chunk = blockChunks_[play / blockSize_ % kBlockCount];
    if (chunk.time == kNoChunk) return std::nullopt;
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    // Play position 20200 with blocks of 16160 bytes lies 4040 bytes into block 1, so a quarter of
    // a second, 250000000 ns, is added to that chunk's time.
    return HeardSound{chunk.time + static_cast<std::int64_t>(play % blockSize_) * kNanosecondsPerSecond / blockSize_,
                      chunk.readPass};
}

void AudioOutput::SetAttenuation(int attenuation) {
    std::lock_guard lock(mutex_);
    attenuation_ = attenuation;
    if (buffer_) buffer_->SetVolume(attenuation);
}

void AudioOutput::Release() {
    std::lock_guard lock(mutex_);
    started_ = false;
    writePosition_ = wrapPosition_ = 0;
    StopBuffer();
    buffer_.reset();
}

void AudioOutput::Destroy() {
    std::lock_guard lock(mutex_);
    buffer_.reset();
    device_.reset();
}

std::uint32_t AudioOutput::BlockSize() const {
    std::lock_guard lock(mutex_);
    return blockSize_;
}

std::uint32_t AudioOutput::WritePosition() const {
    std::lock_guard lock(mutex_);
    return writePosition_;
}

std::uint32_t AudioOutput::WrapPosition() const {
    std::lock_guard lock(mutex_);
    return wrapPosition_;
}

bool AudioOutput::Started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

int AudioOutput::Attenuation() const {
    std::lock_guard lock(mutex_);
    return attenuation_;
}

bool AudioOutput::CreateBuffer() {
    started_ = false;
    writePosition_ = wrapPosition_ = 0;
    ForgetBlockTimes();
    if (!device_ || blockSize_ == 0) return false;
    const PcmFormat format{channels_, static_cast<int>(sampleRate_), static_cast<int>(outputBits_)};
    buffer_ = device_->CreateBuffer(format, BufferBytes());
    if (!buffer_) {
        DebugPrint("CAudioCtx::CreateBuffer no sound buffer for %d channels, %d Hz, %d bits\n", format.channels,
                   format.sampleRate, format.bitsPerSample);
        return false;
    }
    buffer_->SetVolume(attenuation_);
    block_.assign(blockSize_, 0);
    samples_.assign(blockSize_ / sizeof(std::int16_t), 0);
    return true;
}

void AudioOutput::StopBuffer() {
    if (!buffer_) return;
    buffer_->SetVolume(kSilentAttenuation);
    buffer_->Stop();
    buffer_->Rewind();
}

void AudioOutput::Restart() {
    started_ = false;
    buffer_->Stop();
    writePosition_ = wrapPosition_ = 0;
    ForgetBlockTimes();
    buffer_->Rewind();
}

// False makes Play drop the chunk and return −1. Being out of step gives true with latency 0
// instead: Restart has cleared started_, so the same Play call writes its chunk to block 0 and
// starts the buffer again.
bool AudioOutput::Latency(int& latencyMs) {
    std::uint32_t play = 0;
    if (!buffer_->GetPlayPosition(play)) {
        Restart();
        DebugPrint("CAudioCtx::Process GetCurrentPosition failed \n");
        return false;
    }
    const std::int64_t write = writePosition_;
    const std::int64_t wrap = wrapPosition_;
    const std::int64_t half = BufferBytes() / 2;
    if (write < play) {
        // A non-zero wrap position means the play position has not yet been seen to follow the
        // write position round. With 16160-byte blocks, wrap 969600, play 953440 and write 16160
        // give (969600 − 953440 + 16160) × 1000 / 16160 = 2000 ms.
        if (wrap != 0 && play > half) {
            latencyMs = static_cast<int>((wrap - play + write) * 1000 / blockSize_);
            return true;
        }
        DebugPrint(
            "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %d > current "
            "pos %d ,  diff %d\n",
            static_cast<int>(play), static_cast<int>(write), static_cast<int>(play - write));
    } else {
        if (write - play <= half) {
            wrapPosition_ = 0;
            latencyMs = static_cast<int>((write - play) * 1000 / blockSize_);
            return true;
        }
        DebugPrint(
            "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %d > play "
            "pos %d too much , diff %d\n",
            static_cast<int>(write), static_cast<int>(play), static_cast<int>(write - play));
    }
    Restart();
    return true;
}

bool AudioOutput::FillBlock(const AudioFrameRecord& record) {
    const std::span<const std::uint8_t> data(record.data, record.size);
    std::size_t produced = 0;
    if (data.size() == blockSize_) {
        std::copy(data.begin(), data.end(), block_.begin());
        produced = blockSize_;
    } else if (formatTag_ == kWaveFormatImaAdpcm || formatTag_ == kWaveFormatAdpcm) {
        produced = ImaAdpcmSampleCount(data.size()) * sizeof(std::int16_t);
        // A 4096-byte record holds 16 ADPCM blocks, so 16 × 505 = 8080 samples or 16160 bytes, one
        // block at 8080 Hz mono. Checking the count before decoding ensures that samples_ is
        // filled completely and block_ is not overrun.
        if (produced == blockSize_) {
            DecodeImaAdpcm(data, samples_);
            for (std::size_t i = 0; i < samples_.size(); ++i) {
                const auto sample = static_cast<std::uint16_t>(samples_[i]);
                block_[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
                block_[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
        }
    }
    if (produced != blockSize_) {
        // Unsigned 8-bit sound rests at its midpoint, 0x80; signed 16-bit sound rests at zero.
        const std::uint8_t silence = outputBits_ == 8 ? 0x80 : 0x00;
        std::fill(block_.begin(), block_.end(), silence);
        DebugPrint("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
        return false;
    }
    return true;
}

int AudioOutput::WriteBlock() {
    PcmWriteStatus status = buffer_->Write(writePosition_, block_);
    if (status == PcmWriteStatus::kLost) {
        DebugPrint("CAudioCtx::Process1 DSERR_BUFFERLOST \n");
        // Restore's result is not needed: the second Write tells whether the buffer is back.
        buffer_->Restore();
        status = buffer_->Write(writePosition_, block_);
        if (status == PcmWriteStatus::kLost) {
            DebugPrint("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
            return -1;
        }
    }
    if (status == PcmWriteStatus::kOutOfRange) {
        DebugPrint("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return -1;
    }
    return 0;
}

void AudioOutput::ForgetBlockTimes() { std::fill(blockChunks_.begin(), blockChunks_.end(), HeardSound{kNoChunk, 0}); }

// With 16160-byte blocks the 59th leaves the position at 953440, where one more fits; the 60th
// reaches 969600, which becomes the wrap position. The write position stays a multiple of the
// block size, as the index into blockChunks_ requires.
void AudioOutput::AdvanceWritePosition() {
    writePosition_ += blockSize_;
    if (writePosition_ + blockSize_ > BufferBytes()) {
        wrapPosition_ = writePosition_;
        writePosition_ = 0;
    }
}
