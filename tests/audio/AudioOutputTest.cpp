// AudioOutput's rules for playing chunks, on a fake sound device whose play
// position the test moves.
#include "audio/AudioOutput.h"

#include "audio/ImaAdpcm.h"
#include "audio/AudioTestSignals.h"
#include "audio/TraceLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One second of sound as the device plays it by default: 8080 samples of 2 bytes, mono. A
// millisecond is therefore 16.16 bytes, from which the latencies below are worked out.
constexpr std::uint32_t kBlock = 16160;
constexpr std::uint32_t kBufferBytes = 60 * kBlock;  // 969 600
// Fills a fresh buffer. It differs from both kinds of silence, 0x00 for 16 bits and 0x80 for 8
// bits, so a test can tell silence that was written from bytes nobody wrote.
constexpr std::uint8_t kUntouched = 0xAA;

// What the fake device and its buffers share with the test.
struct FakeSound {
    int buffersCreated = 0;
    // A flag, not a count: the buffer's constructor sets it and its destructor clears it, so it is
    // right only when the old buffer is gone before the next one is built.
    bool bufferAlive = false;
    PcmFormat format;
    std::vector<std::uint8_t> bytes;
    // Does not run by itself. Only the test, Rewind and CreateBuffer change it, which makes each
    // latency exact.
    std::uint32_t playPosition = 0;
    bool playing = false;
    int volume = 0;
    int restores = 0;

    bool failPlayPosition = false;
    bool failRewind = false;
    bool failStart = false;
    bool writesOutOfRange = false;
    int lostWrites = 0;
};

// Keeps its state in the shared FakeSound, so a test can still look at bytes, volume and position
// after AudioOutput has destroyed the buffer.
class FakePcmBuffer final : public PcmBuffer {
public:
    explicit FakePcmBuffer(std::shared_ptr<FakeSound> sound) : sound_(std::move(sound)) { sound_->bufferAlive = true; }
    ~FakePcmBuffer() override { sound_->bufferAlive = false; }

    bool GetPlayPosition(std::uint32_t& position) override {
        position = sound_->playPosition;
        return !sound_->failPlayPosition;
    }
    bool Rewind() override {
        if (sound_->failRewind) return false;
        sound_->playPosition = 0;
        return true;
    }
    // Loss is reported ahead of a bad range, and neither changes the bytes. There is no wrapping:
    // a block may end exactly at the buffer's end, as the 60th does at 59 × 16160 + 16160 =
    // 969600, but not beyond it.
    PcmWriteStatus Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) override {
        if (sound_->lostWrites > 0) {
            --sound_->lostWrites;
            return PcmWriteStatus::kLost;
        }
        if (sound_->writesOutOfRange || offset + bytes.size() > sound_->bytes.size()) {
            return PcmWriteStatus::kOutOfRange;
        }
        std::copy(bytes.begin(), bytes.end(), sound_->bytes.begin() + offset);
        return PcmWriteStatus::kWritten;
    }
    // Leaves lostWrites alone, so with lostWrites at 2 the write repeated after a restore is lost
    // as well.
    bool Restore() override {
        ++sound_->restores;
        return true;
    }
    bool Start() override {
        sound_->playing = !sound_->failStart;
        return sound_->playing;
    }
    // The position stays where it was. A test that finds it back at 0 after AudioOutput::Stop has
    // therefore seen a Rewind.
    void Stop() override { sound_->playing = false; }
    void SetVolume(int attenuation) override { sound_->volume = attenuation; }

private:
    std::shared_ptr<FakeSound> sound_;
};

class FakePcmDevice final : public PcmDevice {
public:
    explicit FakePcmDevice(std::shared_ptr<FakeSound> sound) : sound_(std::move(sound)) {}

    // Starts each buffer from the same state: all bytes kUntouched, position 0, not playing. The
    // failure switches stay as the test set them.
    std::unique_ptr<PcmBuffer> CreateBuffer(const PcmFormat& format, std::uint32_t bytes) override {
        ++sound_->buffersCreated;
        sound_->format = format;
        sound_->bytes.assign(bytes, kUntouched);
        sound_->playPosition = 0;
        sound_->playing = false;
        return std::make_unique<FakePcmBuffer>(sound_);
    }

private:
    std::shared_ptr<FakeSound> sound_;
};

using audio_test::Record;

// The tone chunk as AudioOutput writes it: 16-bit little-endian PCM.
std::vector<std::uint8_t> TonePcm() {
    const auto chunk = audio_test::ToneChunk();
    std::vector<std::int16_t> samples(ImaAdpcmSampleCount(chunk.size()));
    DecodeImaAdpcm(chunk, samples);
    std::vector<std::uint8_t> pcm;
    // Goes through uint16_t so that the shift works on the bit pattern and not on a negative
    // number: -2 is FFFE and gives FE, then FF.
    for (std::int16_t sample : samples) {
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return pcm;
}

class AudioOutputTest : public ::testing::Test {
protected:
    // The device is handed over to output, while the fixture keeps its own share of sound to steer
    // it. If this assertion fails, GoogleTest does not run the test body.
    void SetUp() override { ASSERT_TRUE(output.CreateDevice(std::make_unique<FakePcmDevice>(sound))); }

    int Play(const std::vector<std::uint8_t>& data, int& latency) { return output.Play(Record(data), latency); }

    // Plays `count` tone chunks with the play position one block behind the
    // write position, as a device that keeps up would have it.
    void PlayKeepingUp(int count) {
        // Counts in kBlock, so it fits the 8080 Hz format only. At write position 0, at the start
        // or after a wrap, the play position is set to 0 as well. A failed assertion leaves this
        // helper, not the calling test.
        for (int i = 0; i < count; ++i) {
            const std::uint32_t write = output.WritePosition();
            sound->playPosition = write >= kBlock ? write - kBlock : 0;
            int latency = -1;
            ASSERT_EQ(Play(tone, latency), 0) << "chunk " << i;
        }
    }

    // Copies one block from a byte offset. The length follows the format now set, and offset plus
    // that length must lie within the buffer.
    std::vector<std::uint8_t> Block(std::uint32_t offset) const {
        return {sound->bytes.begin() + offset, sound->bytes.begin() + offset + output.BlockSize()};
    }

    audio_test::TraceLog log;
    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    AudioOutput output;
    const std::vector<std::uint8_t> tone = audio_test::ToneChunk();
};

TEST_F(AudioOutputTest, CreatesA60BlockBufferForOneSecondBlocksOf8080HzMono) {
    EXPECT_EQ(sound->buffersCreated, 1);
    EXPECT_EQ(sound->format, (PcmFormat{1, 8080, 16}));
    EXPECT_EQ(output.BlockSize(), kBlock);
    EXPECT_EQ(sound->bytes.size(), kBufferBytes);
    EXPECT_FALSE(output.Started());
}

TEST_F(AudioOutputTest, FirstChunkAfterAStopStartsPlaybackWithLatencyZero) {
    output.SetAttenuation(-600);
    int latency = -1;
    ASSERT_EQ(Play(tone, latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_TRUE(output.Started());
    EXPECT_TRUE(sound->playing);
    EXPECT_EQ(sound->volume, -600);
    EXPECT_EQ(output.WritePosition(), kBlock);
    EXPECT_EQ(Block(0), TonePcm());
    EXPECT_TRUE(log.Contains("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n"));

    // Half of the 16160 queued bytes are still to play: 8080 × 1000 / 16160 = 500 ms. The new
    // chunk itself is not counted.
    sound->playPosition = kBlock / 2;
    ASSERT_EQ(Play(tone, latency), 0);
    EXPECT_EQ(latency, 500);
    EXPECT_EQ(output.WritePosition(), 2 * kBlock);

    output.Stop();
    EXPECT_FALSE(output.Started());
    EXPECT_EQ(output.WritePosition(), 0u);
    EXPECT_FALSE(sound->playing);
    EXPECT_EQ(sound->volume, kSilentAttenuation);
    EXPECT_EQ(sound->playPosition, 0u);
    EXPECT_EQ(output.Attenuation(), -600);

    // Must be ignored: the chunk after a stop goes to the buffer's start whatever position the
    // device reports, with nothing queued ahead of it.
    sound->playPosition = 3 * kBlock;  // wherever the device stopped
    ASSERT_EQ(Play(tone, latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_TRUE(sound->playing);
    EXPECT_EQ(sound->volume, -600);
    EXPECT_EQ(output.WritePosition(), kBlock);
}

TEST_F(AudioOutputTest, WrapsAfterTheSixtiethBlock) {
    PlayKeepingUp(59);
    EXPECT_EQ(output.WritePosition(), 59 * kBlock);
    EXPECT_EQ(output.WrapPosition(), 0u);

    PlayKeepingUp(1);  // the 60th block fills the buffer up to B = 969 600
    EXPECT_EQ(output.WritePosition(), 0u);
    EXPECT_EQ(output.WrapPosition(), kBufferBytes);

    // The play cursor is still in the upper half: latency counts from the wrap.
    sound->playPosition = 900000;
    int latency = -1;
    ASSERT_EQ(Play(tone, latency), 0);
    // The rest of the buffer up to the wrap plus the write position, here 0: 69600 × 1000 / 16160
    // = 4306 ms, rounded down.
    EXPECT_EQ(latency, (969600 - 900000 + 0) * 1000 / 16160);
    EXPECT_EQ(output.WritePosition(), kBlock);
    EXPECT_EQ(output.WrapPosition(), kBufferBytes);
    EXPECT_EQ(Block(0), TonePcm());

    // Once the cursor has wrapped too, the wrap is forgotten.
    sound->playPosition = 0;
    ASSERT_EQ(Play(tone, latency), 0);
    EXPECT_EQ(latency, 1000);
    EXPECT_EQ(output.WrapPosition(), 0u);
    EXPECT_TRUE(output.Started());
}

TEST_F(AudioOutputTest, LatencyIsTheSoundQueuedAheadOfThePlayPosition) {
    struct Case {
        int chunksBefore;
        std::uint32_t playPosition;
        int latency;
    };
    // The values follow from the bytes between play and write position. With two chunks and
    // position 4040, 32320 - 4040 = 28280 bytes make 1750 ms. In the last case 484799 bytes make
    // 29999 ms, rounded down.
    const Case cases[] = {
        {1, 0, 1000},
        {1, kBlock, 0},
        {2, 4040, 1750},
        {30, 0, 30000},                                  // W − P = B/2 exactly: still in step
        {60, 900000, 4306},                              // wrapped, cursor in the upper half
        {60, 484801, (969600 - 484801) * 1000 / 16160},  // wrapped, cursor just above B/2
    };
    for (const Case& c : cases) {
        output.Stop();
        PlayKeepingUp(c.chunksBefore);
        sound->playPosition = c.playPosition;
        int latency = -1;
        ASSERT_EQ(Play(tone, latency), 0);
        EXPECT_EQ(latency, c.latency) << c.chunksBefore << " chunks, play position " << c.playPosition;
        EXPECT_TRUE(output.Started());
    }
    // Needed for the case with latency 0: a restart also gives 0, and only the trace tells the two
    // apart.
    EXPECT_FALSE(log.Contains("Stop playing"));
}

// What sounds is the chunk in the block under the play position, as far
// into its second as the position is into the block; nothing while stopped,
// in a block without a chunk's sound, or past the last block written.
TEST_F(AudioOutputTest, SoundingTimeIsTheChunkUnderThePlayPosition) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    EXPECT_EQ(output.SoundingTime(), std::nullopt) << "before any chunk";
    const std::vector<std::uint8_t> half(tone.begin(), tone.begin() + 4000);  // plays as silence
    const std::vector<std::uint8_t> none;                                     // skips a block
    const std::vector<const std::vector<std::uint8_t>*> chunks = {&tone, &tone, &half, &none, &tone};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Holds the device at the start, so the five chunks queue up without a restart; the
        // furthest write position, 80800, is well under half the buffer.
        sound->playPosition = 0;
        AudioFrameRecord record = Record(*chunks[i]);
        record.timestamp = static_cast<std::int64_t>(7 + i) * kSecond;
        record.readPass = static_cast<std::uint32_t>(i < 2 ? 3 : 4);
        int latency = -1;
        ASSERT_EQ(output.Play(record, latency), 0) << "chunk " << i;
    }
    struct Case {
        std::uint32_t playPosition;
        std::optional<HeardSound> sounding;
    };
    // The offset into the block becomes time: in block 4, 1616 of 16160 bytes is a tenth of a
    // second, added to that chunk's own 7 + 4 = 11 s. The blocks without sound still take up their
    // second.
    const Case cases[] = {
        {0, HeardSound{7 * kSecond, 3}},
        {kBlock / 4, HeardSound{7 * kSecond + kSecond / 4, 3}},
        {kBlock + kBlock / 2, HeardSound{8 * kSecond + kSecond / 2, 3}},
        {2 * kBlock + 2, std::nullopt},  // the chunk that played as silence
        {3 * kBlock, std::nullopt},      // the block a record without data skipped
        {4 * kBlock + 1616, HeardSound{11 * kSecond + kSecond / 10, 4}},
        {5 * kBlock + 2, std::nullopt},  // past the last block written: older sound
    };
    for (const Case& c : cases) {
        sound->playPosition = c.playPosition;
        EXPECT_EQ(output.SoundingTime(), c.sounding) << "play position " << c.playPosition;
    }
    // Under position 0 lies the first chunk, so only the stop can explain that nothing sounds.
    sound->playPosition = 0;
    output.Stop();
    EXPECT_EQ(output.SoundingTime(), std::nullopt) << "after a stop";
}

TEST_F(AudioOutputTest, RestartsFromTheBufferStartWhenBehindOrTooFarAhead) {
    struct Case {
        int chunksBefore;
        std::uint32_t playPosition;
        std::string trace;
    };
    // The last two cases sit right beside ones that play on: with a wrap, position 484800 restarts
    // where 484801 does not, and without one, 31 blocks ahead restart where 30 do not. In the
    // first, position 40000 has passed the write position 32320.
    const Case cases[] = {
        {2, 40000,
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos 40000 > current pos 32320 "
         ",  diff 7680\n"},
        {60, 484800,  // wrapped, but the cursor is not above B/2
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos 484800 > current pos 0 ,  "
         "diff 484800\n"},
        {31, 0,
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos 500960 > play pos 0 too "
         "much , diff 500960\n"},
    };
    for (const Case& c : cases) {
        output.Stop();
        PlayKeepingUp(c.chunksBefore);
        sound->playPosition = c.playPosition;
        const std::string before = log.Text();
        int latency = -1;
        ASSERT_EQ(Play(tone, latency), 0) << c.trace;
        const std::string traced = log.Text().substr(before.size());
        EXPECT_EQ(traced, c.trace + "CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
        // The chunk went to the start of the rewound buffer, which plays anew.
        EXPECT_EQ(latency, 0);
        EXPECT_EQ(sound->playPosition, 0u);
        EXPECT_TRUE(sound->playing);
        EXPECT_EQ(output.WritePosition(), kBlock);
        EXPECT_EQ(output.WrapPosition(), 0u);
    }
}

TEST_F(AudioOutputTest, ChunkThatIsNotOneBlockPlaysAsSilence) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> twoSeconds = tone;
    twoSeconds.insert(twoSeconds.end(), tone.begin(), tone.end());
    // Decoding would have to give exactly 16160 bytes. 15 × 505 samples make 15150 bytes and two
    // seconds make 32320, so neither fits the block.
    const Case cases[] = {
        {"4 000 bytes: 15 × 505 samples", std::vector<std::uint8_t>(tone.begin(), tone.begin() + 4000)},
        {"8 192 bytes: two blocks' worth", twoSeconds},
        {"one byte", {0x42}},
    };
    for (const Case& c : cases) {
        output.Stop();
        // Wipes the zeros of the case before; otherwise a chunk that wrote nothing would pass as
        // silence.
        std::fill(sound->bytes.begin(), sound->bytes.end(), kUntouched);
        const std::string before = log.Text();
        int latency = -1;
        ASSERT_EQ(Play(c.data, latency), 0) << c.name;
        EXPECT_EQ(Block(0), std::vector<std::uint8_t>(kBlock, 0)) << c.name;
        EXPECT_EQ(sound->bytes[kBlock], kUntouched) << c.name << ": wrote past the block";
        EXPECT_EQ(log.Text().substr(before.size()),
                  "CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n"
                  "CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n")
            << c.name;
        EXPECT_EQ(output.WritePosition(), kBlock);
    }
}

TEST_F(AudioOutputTest, ChunkOfOneBlockIsCopiedAsPcm) {
    std::vector<std::uint8_t> pcm(kBlock);
    // Seven is odd, so the values repeat only after 256 bytes, and a copy shifted by a few bytes
    // does not match. The chunk carries the same record type as the tone; its length alone makes
    // it PCM.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
    int latency = -1;
    ASSERT_EQ(Play(pcm, latency), 0);
    EXPECT_EQ(Block(0), pcm);
}

TEST_F(AudioOutputTest, RecordWithoutDataOrOfAnotherKindSkipsOneBlock) {
    struct Case {
        AudioFrameRecord record;
        std::string trace;
    };
    const Case cases[] = {
        {Record({}), "CAudioCtx::Process audio data ????? afrm.fsize 0 < 1 || afrm.ftype 48 != ft_imaadpcm  \n"},
        {Record(tone, 0), "CAudioCtx::Process audio data ????? afrm.fsize 4096 < 1 || afrm.ftype 0 != ft_imaadpcm  \n"},
    };
    for (const Case& c : cases) {
        const std::string before = log.Text();
        int latency = -1;
        EXPECT_EQ(output.Play(c.record, latency), 0);
        EXPECT_EQ(log.Text().substr(before.size()), c.trace);
        // Holds for the second case too, although no stop lies between them: while nothing plays,
        // a skip counts from the buffer's start and does not add up.
        EXPECT_EQ(output.WritePosition(), kBlock) << "advances by one block";
        EXPECT_FALSE(output.Started()) << "nothing was written to start with";
        EXPECT_EQ(sound->bytes[0], kUntouched);
    }

    // While playing, the skipped block keeps its place in the sound.
    PlayKeepingUp(1);
    int latency = -1;
    ASSERT_EQ(output.Play(Record({}), latency), 0);
    EXPECT_EQ(output.WritePosition(), 2 * kBlock);
    // A skip leaves the block's old bytes in the buffer instead of writing silence.
    EXPECT_EQ(sound->bytes[kBlock], kUntouched);
    EXPECT_TRUE(output.Started());
}

TEST_F(AudioOutputTest, NoDeviceMakesEveryPlayFail) {
    AudioOutput silent;
    EXPECT_FALSE(silent.CreateDevice(nullptr));
    EXPECT_TRUE(log.Contains("CAudioCtx: can't create DirectSound Object...\n"));
    for (int i = 0; i < 2; ++i) {
        int latency = -1;
        EXPECT_EQ(silent.Play(Record(tone), latency), -1);
        EXPECT_EQ(latency, 0);
    }
    EXPECT_TRUE(
        log.Contains("CAudioCtx::Process ddsound init failed cuz no device or something \n"
                     "CAudioCtx::Process ddsound init failed cuz no device or something \n"));
    // Neither call has a result to check. They only have to return when there is neither device
    // nor buffer.
    silent.Stop();
    silent.SetAttenuation(-1000);
    EXPECT_FALSE(silent.SetFormat(kWaveFormatImaAdpcm, 1, 16000, 4));
}

TEST_F(AudioOutputTest, LostBufferIsRestoredOncePerChunk) {
    sound->lostWrites = 1;
    int latency = -1;
    ASSERT_EQ(Play(tone, latency), 0);
    EXPECT_EQ(sound->restores, 1);
    EXPECT_EQ(Block(0), TonePcm());
    EXPECT_TRUE(output.Started());
    EXPECT_TRUE(log.Contains("CAudioCtx::Process1 DSERR_BUFFERLOST \n"));

    // The first write and the one after the restore are both lost. The restore count goes from 1
    // to 2, not 3: there is one restore per chunk and no third attempt.
    sound->lostWrites = 2;
    EXPECT_EQ(Play(tone, latency), -1);
    EXPECT_EQ(sound->restores, 2);
    EXPECT_EQ(output.WritePosition(), kBlock) << "a block that was not written does not count";
    EXPECT_TRUE(log.Contains("CAudioCtx::Process1 DSERR_BUFFERLOST \nCAudioCtx::Process2 DSERR_BUFFERLOST \n"));
}

TEST_F(AudioOutputTest, DeviceFailuresGiveMinusOneWithTheirTrace) {
    struct Case {
        const char* name;
        bool FakeSound::*failure;
        // The play position failure is tried with two chunks already playing, the others on the
        // first chunk after a stop.
        bool startedBefore;
        std::string trace;
    };
    const Case cases[] = {
        {"rewind", &FakeSound::failRewind, false, "CAudioCtx::Process SetCurrentPosition failed \n"},
        {"start", &FakeSound::failStart, false, "CAudioCtx::Process Start to play failed XXX \n"},
        {"region", &FakeSound::writesOutOfRange, false, "CAudioCtx::Process m_pDSBuf8->Unlock continue\n"},
        {"play position", &FakeSound::failPlayPosition, true, "CAudioCtx::Process GetCurrentPosition failed \n"},
    };
    for (const Case& c : cases) {
        output.Stop();
        if (c.startedBefore) PlayKeepingUp(2);
        sound.get()->*c.failure = true;
        const std::string before = log.Text();
        int latency = -1;
        EXPECT_EQ(Play(tone, latency), -1) << c.name;
        EXPECT_EQ(log.Text().substr(before.size()), c.trace) << c.name;
        EXPECT_FALSE(output.Started()) << c.name;
        EXPECT_FALSE(sound->playing) << c.name;
        // Unlike a lost buffer, which keeps its write position, these failures drop back to the
        // stopped state, so the next chunk starts afresh.
        EXPECT_EQ(output.WritePosition(), 0u) << c.name;
        sound.get()->*c.failure = false;
    }
}

TEST_F(AudioOutputTest, FormatChangeRecreatesTheBufferWithOneSecondBlocks) {
    int latency = -1;
    ASSERT_EQ(Play(tone, latency), 0);

    // The recorder's own format changes nothing (4-bit ADPCM plays as 16 bits).
    EXPECT_TRUE(output.SetFormat(kWaveFormatImaAdpcm, 1, 8080, 4));
    EXPECT_EQ(sound->buffersCreated, 1);
    EXPECT_TRUE(output.Started());

    struct Case {
        std::uint16_t tag, channels;
        std::uint32_t rate;
        std::uint16_t bits;
        PcmFormat buffer;
        std::uint32_t block;
        std::uint8_t silence;
    };
    // A block is rate × channels × bytes per sample: 16000 × 1 × 2 = 32000, and 11025 × 2 × 1 =
    // 22050. Silence for 8-bit PCM is the middle of the unsigned range, 0x80.
    const Case cases[] = {
        {kWaveFormatImaAdpcm, 1, 16000, 4, {1, 16000, 16}, 32000, 0x00},
        {kWaveFormatPcm, 2, 11025, 8, {2, 11025, 8}, 22050, 0x80},
        {kWaveFormatPcm, 1, 16160, 16, {1, 16160, 16}, 32320, 0x00},
    };
    for (const Case& c : cases) {
        const int created = sound->buffersCreated;
        ASSERT_TRUE(output.SetFormat(c.tag, c.channels, c.rate, c.bits));
        EXPECT_EQ(sound->buffersCreated, created + 1);
        EXPECT_EQ(sound->format, c.buffer);
        EXPECT_EQ(output.BlockSize(), c.block);
        EXPECT_EQ(sound->bytes.size(), 60u * c.block);
        EXPECT_FALSE(output.Started());
        // The recorder's 4 096-byte chunk is not one block of these formats.
        ASSERT_EQ(Play(tone, latency), 0);
        EXPECT_EQ(Block(0), std::vector<std::uint8_t>(c.block, c.silence));
        EXPECT_EQ(output.WritePosition(), c.block);
    }
}

TEST_F(AudioOutputTest, PlaysTheRecordersChunksAsOneBlockEach) {
    ASSERT_TRUE(output.SetFormat(kWaveFormatImaAdpcm, 1, 16160, 4));
    EXPECT_EQ(sound->format, (PcmFormat{1, 16160, 16}));
    ASSERT_EQ(output.BlockSize(), 32320u);
    const auto chunks = audio_test::RecorderChunks(3);
    for (std::size_t second = 0; second < chunks.size(); ++second) {
        // Stays one block behind the write position, in blocks of 32320 bytes; PlayKeepingUp would
        // use the 8080 Hz size. Each chunk after the first thus finds one second queued.
        sound->playPosition = second == 0 ? 0 : static_cast<std::uint32_t>((second - 1) * 32320);
        int latency = -1;
        ASSERT_EQ(Play(chunks[second], latency), 0);
        EXPECT_EQ(latency, second == 0 ? 0 : 1000);
        std::vector<std::int16_t> samples(16160);
        DecodeImaAdpcm(chunks[second], samples);
        const auto block = Block(static_cast<std::uint32_t>(second * 32320));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Puts the little-endian pair together again; + and << bind tighter than |, and the
            // cast brings the sign back, so FE FF is -2.
            ASSERT_EQ(static_cast<std::int16_t>(block[2 * i] | block[2 * i + 1] << 8), samples[i])
                << "second " << second << ", sample " << i;
        }
    }
    EXPECT_FALSE(log.Contains("used!=DSB8_NOTIFY_SIZE"));
}

TEST_F(AudioOutputTest, UnplayableFormatLeavesNoBuffer) {
    // Zero channels would make a block of no bytes. With 200, one second is 200 × 4000000000 × 2 =
    // 1600000000000 bytes, far beyond a 32-bit size.
    const std::uint16_t channels[] = {0, 200};
    for (std::uint16_t count : channels) {
        EXPECT_FALSE(output.SetFormat(kWaveFormatPcm, count, 4000000000u, 16));
        EXPECT_FALSE(sound->bufferAlive);
        int latency = -1;
        EXPECT_EQ(Play(tone, latency), -1);
    }
    EXPECT_TRUE(log.Contains("CAudioCtx::SetFormat unplayable format: tag 1, 0 channels, 4000000000 Hz, 16 bits\n"));
    EXPECT_TRUE(output.SetFormat(kWaveFormatImaAdpcm, 1, 8080, 4));
    EXPECT_TRUE(sound->bufferAlive);
}

TEST_F(AudioOutputTest, AttenuationIsRememberedAndApplied) {
    output.SetAttenuation(-1000);
    EXPECT_EQ(sound->volume, -1000);
    EXPECT_EQ(output.Attenuation(), -1000);
    ASSERT_TRUE(output.SetFormat(kWaveFormatImaAdpcm, 1, 16000, 4));
    EXPECT_EQ(sound->volume, -1000) << "a new buffer gets the remembered attenuation";
}

TEST(VolumeLevel, MapsLevelsToHundredthsOfADecibel) {
    // From 1 to 10 the cases fit (level - 10) × 200, so 5 gives -1000. Zero is the exception, not
    // -2000 but -10000, the same as -1, and level 11 is held at 0.
    const std::pair<int, int> cases[] = {{-1, -10000}, {0, -10000}, {1, -1800}, {5, -1000},
                                         {9, -200},    {10, 0},     {11, 0}};
    for (auto [level, attenuation] : cases) EXPECT_EQ(AttenuationForVolumeLevel(level), attenuation) << level;
}

TEST_F(AudioOutputTest, ReleaseDropsTheBufferAndDestroyTheDevice) {
    PlayKeepingUp(1);
    output.Release();
    EXPECT_FALSE(sound->bufferAlive);
    EXPECT_FALSE(output.Started());
    int latency = -1;
    EXPECT_EQ(Play(tone, latency), -1);

    // The device stays: a format change brings a buffer back.
    ASSERT_TRUE(output.SetFormat(kWaveFormatImaAdpcm, 1, 16000, 4));
    EXPECT_TRUE(sound->bufferAlive);

    output.Destroy();
    EXPECT_FALSE(sound->bufferAlive);
    // After Destroy no device is left to make a buffer, so unlike after Release a new format does
    // not help.
    EXPECT_FALSE(output.SetFormat(kWaveFormatImaAdpcm, 1, 8080, 4));
    EXPECT_EQ(Play(tone, latency), -1);
}

}  // namespace
