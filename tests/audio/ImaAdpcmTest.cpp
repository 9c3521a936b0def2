// The IMA-ADPCM decoder against independent decoders — sox bit for bit,
// FFmpeg's "adpcm_ima_wav" up to its rounding — on random blocks with extreme
// headers and on an encoded tone, plus concurrent use.
#include "audio/ImaAdpcm.h"

#include "audio/AudioTestSignals.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Block = std::array<std::uint8_t, kImaAdpcmBlockBytes>;

// FFmpeg's decoder for WAVE IMA-ADPCM, mono, 256-byte blocks.
class FfmpegImaWavDecoder {
public:
    FfmpegImaWavDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
        if (codec == nullptr) throw std::runtime_error("libavcodec has no adpcm_ima_wav decoder");
        context_ = avcodec_alloc_context3(codec);
        context_->sample_rate = 8080;
        av_channel_layout_default(&context_->ch_layout, 1);
        context_->block_align = kImaAdpcmBlockBytes;
        context_->bits_per_coded_sample = 4;
        if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("adpcm_ima_wav does not open");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~FfmpegImaWavDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    FfmpegImaWavDecoder(const FfmpegImaWavDecoder&) = delete;
    FfmpegImaWavDecoder& operator=(const FfmpegImaWavDecoder&) = delete;

    std::vector<std::int16_t> Decode(std::span<const std::uint8_t> block) {
        std::vector<std::int16_t> samples;
        if (av_new_packet(packet_, static_cast<int>(block.size())) < 0) return samples;
        std::memcpy(packet_->data, block.data(), block.size());
        const int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        EXPECT_EQ(sent, 0);
        while (avcodec_receive_frame(context_, frame_) == 0) {
            EXPECT_TRUE(frame_->format == AV_SAMPLE_FMT_S16P || frame_->format == AV_SAMPLE_FMT_S16);
            const auto* data = reinterpret_cast<const std::int16_t*>(frame_->data[0]);
            samples.insert(samples.end(), data, data + frame_->nb_samples);
            av_frame_unref(frame_);
        }
        return samples;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

std::vector<std::int16_t> Decode(const Block& block) {
    std::vector<std::int16_t> samples(kImaAdpcmBlockSamples);
    DecodeImaAdpcmBlock(block, std::span<std::int16_t, kImaAdpcmBlockSamples>(samples));
    return samples;
}

std::vector<std::int16_t> Decode(std::span<const Block> blocks) {
    std::vector<std::int16_t> samples;
    for (const Block& block : blocks) {
        const auto decoded = Decode(block);
        samples.insert(samples.end(), decoded.begin(), decoded.end());
    }
    return samples;
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// sox's IMA-ADPCM decoder follows the standard's arithmetic. It reads the
// blocks from a WAVE file (format tag 17, 505 samples per block). sox takes
// step index 0 for a header index above 88 where ours takes 88, so sox gets
// that equivalent header.
std::vector<std::int16_t> DecodeWithSox(std::span<const Block> blocks) {
    std::string data;
    for (Block block : blocks) {
        block[2] = std::min<std::uint8_t>(block[2], 88);
        data.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    std::string fmt;
    PutLe(fmt, 17, 2);    // IMA ADPCM
    PutLe(fmt, 1, 2);     // mono
    PutLe(fmt, 8080, 4);  // samples per second
    PutLe(fmt, 4096, 4);  // bytes per second
    PutLe(fmt, 256, 2);   // block align
    PutLe(fmt, 4, 2);     // bits per sample
    PutLe(fmt, 2, 2);     // extension size
    PutLe(fmt, 505, 2);   // samples per block
    std::string body = "WAVE";
    body += "fmt ";
    PutLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "fact";
    PutLe(body, 4, 4);
    PutLe(body, static_cast<std::uint32_t>(blocks.size() * kImaAdpcmBlockSamples), 4);
    body += "data";
    PutLe(body, static_cast<std::uint32_t>(data.size()), 4);
    body += data;
    std::string wave = "RIFF";
    PutLe(wave, static_cast<std::uint32_t>(body.size()), 4);
    wave += body;

    const std::string base = ::testing::TempDir() + "orb_audio_sox_" + std::to_string(::getpid());
    const std::string wavePath = base + ".wav";
    const std::string rawPath = base + ".raw";
    std::ofstream(wavePath, std::ios::binary) << wave;
    const std::string command = "sox -V1 " + wavePath + " -t raw -e signed-integer -b 16 -L " + rawPath;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream raw(rawPath, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::remove(wavePath.c_str());
    std::remove(rawPath.c_str());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    return samples;
}

// Random blocks whose headers cover the extremes: predictors ±32 767/−32 768
// and 0, step indices 0, 88 and beyond 88, a non-zero reserved byte, and
// bodies that drive the predictor into both clamps.
std::vector<Block> RandomBlocks(std::size_t count) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::array<int, 5> predictors = {-32768, 32767, 0, -1, 1};
    const std::array<int, 6> indices = {0, 88, 89, 127, 200, 255};
    const std::array<std::uint8_t, 4> fills = {0x77, 0xFF, 0x88, 0x00};
    std::vector<Block> blocks(count);
    for (std::size_t n = 0; n < count; ++n) {
        Block& block = blocks[n];
        for (auto& b : block) b = static_cast<std::uint8_t>(byte(random));
        if (n % 3 == 0) {
            const auto predictor = static_cast<std::uint16_t>(predictors[n / 3 % predictors.size()]);
            block[0] = static_cast<std::uint8_t>(predictor & 0xFF);
            block[1] = static_cast<std::uint8_t>(predictor >> 8);
        }
        block[2] = n % 4 == 0 ? static_cast<std::uint8_t>(indices[n / 4 % indices.size()])
                              : static_cast<std::uint8_t>(byte(random) % 89);
        if (n % 5 != 0) block[3] = 0;
        if (n % 7 == 0) std::fill(block.begin() + 4, block.end(), fills[n / 7 % fills.size()]);
    }
    return blocks;
}

// Three seconds of the recorder simulator's tone: 3 chunks of 32 blocks.
constexpr int kToneSeconds = 3;

std::vector<Block> ToneBlocks() {
    std::vector<Block> blocks;
    for (const auto& chunk : audio_test::RecorderChunks(kToneSeconds)) {
        for (std::size_t at = 0; at + kImaAdpcmBlockBytes <= chunk.size(); at += kImaAdpcmBlockBytes) {
            Block& block = blocks.emplace_back();
            std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), kImaAdpcmBlockBytes, block.begin());
        }
    }
    return blocks;
}

void ExpectSameBlocks(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference,
                      std::span<const Block> blocks) {
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto first = static_cast<std::ptrdiff_t>(b * kImaAdpcmBlockSamples);
        const auto last = first + static_cast<std::ptrdiff_t>(kImaAdpcmBlockSamples);
        ASSERT_TRUE(std::equal(ours.begin() + first, ours.begin() + last, reference.begin() + first))
            << "block " << b << ", header " << int{blocks[b][0]} << " " << int{blocks[b][1]} << " " << int{blocks[b][2]}
            << " " << int{blocks[b][3]};
    }
}

TEST(ImaAdpcmDecoder, MatchesSoxOnRandomBlocks) {
    const auto blocks = RandomBlocks(4000);
    const auto ours = Decode(blocks);
    ExpectSameBlocks(ours, DecodeWithSox(blocks), blocks);
    EXPECT_GT(std::ranges::count(ours, 32767), 100) << "the fixture must drive the predictor into its clamps";
    EXPECT_GT(std::ranges::count(ours, -32768), 100) << "the fixture must drive the predictor into its clamps";
}

TEST(ImaAdpcmDecoder, DecodesTheRecordersToneLikeSox) {
    const auto chunks = audio_test::RecorderChunks(kToneSeconds);
    std::vector<std::int16_t> ours;
    for (const auto& chunk : chunks) {
        ASSERT_EQ(chunk.size(), 8192u);
        std::vector<std::int16_t> second(ImaAdpcmSampleCount(chunk.size()));
        ASSERT_EQ(DecodeImaAdpcm(chunk, second), 16160u) << "one recorder chunk is one second at 16 160 Hz";
        ours.insert(ours.end(), second.begin(), second.end());
    }
    const auto blocks = ToneBlocks();
    ExpectSameBlocks(ours, DecodeWithSox(blocks), blocks);

    // The decoded sound is the tone: past the encoder's start-up in the first
    // block ADPCM keeps it well above 30 dB.
    const auto tone = audio_test::Tone(static_cast<int>(ours.size()));
    double signal = 0;
    double noise = 0;
    for (std::size_t i = kImaAdpcmBlockSamples; i < tone.size(); ++i) {
        const double original = tone[i];
        signal += original * original;
        noise += (original - ours[i]) * (original - ours[i]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);
}

// FFmpeg refuses a 16-bit step index field above 88; ours reads byte 2 only
// and takes 88 for anything larger, so FFmpeg gets that equivalent header.
Block HeaderForFfmpeg(Block block) {
    block[2] = std::min<std::uint8_t>(block[2], 88);
    block[3] = 0;
    return block;
}

// FFmpeg's "adpcm_ima_wav" computes a code's difference as
// ((2 × code + 1) × step) >> 3 instead of the standard's sum of shifted steps,
// so its samples drift from the standard's by rounding: a few units (13 at
// most on these random blocks, 12 on the tone), never the thousands that a
// wrong nibble order, header or table would give.
TEST(ImaAdpcmDecoder, AgreesWithFfmpegUpToItsRounding) {
    FfmpegImaWavDecoder ffmpeg;
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    };
    const Case cases[] = {{"random blocks", RandomBlocks(1000)}, {"tone", ToneBlocks()}};
    constexpr int kRoundingDrift = 64;
    for (const Case& c : cases) {
        int largest = 0;
        for (const Block& block : c.blocks) {
            const auto ours = Decode(block);
            const auto reference = ffmpeg.Decode(HeaderForFfmpeg(block));
            ASSERT_EQ(ours.size(), reference.size()) << c.name;
            EXPECT_EQ(ours[0], reference[0]) << c.name;
            for (std::size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(ours[i] - reference[i]));
        }
        EXPECT_LE(largest, kRoundingDrift) << c.name;
        EXPECT_GT(largest, 0) << c.name << ": FFmpeg's rounding was expected to show";
    }
}

TEST(ImaAdpcmDecoder, DecodesWholeBlocksThatFit) {
    struct Case {
        std::size_t chunkBytes;
        std::size_t room;
        std::size_t samples;
    };
    const Case cases[] = {
        {4096, 8080, 8080},      // a recorder chunk: 16 blocks
        {4000, 8080, 15 * 505},  // bytes behind the 15th block are ignored
        {255, 505, 0},           // no whole block
        {4096, 1000, 505},       // only one block fits the output
    };
    const auto chunk = audio_test::ToneChunk();
    for (const Case& c : cases) {
        std::vector<std::int16_t> samples(c.room, 0x5555);
        EXPECT_EQ(ImaAdpcmSampleCount(c.chunkBytes), c.chunkBytes / 256 * 505);
        EXPECT_EQ(DecodeImaAdpcm(std::span(chunk).first(c.chunkBytes), samples), c.samples) << c.chunkBytes;
        EXPECT_TRUE(std::all_of(samples.begin() + c.samples, samples.end(), [](std::int16_t s) { return s == 0x5555; }))
            << "wrote past the decoded samples for " << c.chunkBytes;
    }
}

TEST(ImaAdpcmDecoder, ConcurrentDecodesGiveTheSequentialResults) {
    const auto blocks = RandomBlocks(600);
    std::vector<std::uint8_t> chunk;
    for (const Block& block : blocks) chunk.insert(chunk.end(), block.begin(), block.end());
    std::vector<std::int16_t> expected(ImaAdpcmSampleCount(chunk.size()));
    DecodeImaAdpcm(chunk, expected);

    constexpr int kThreads = 4;
    std::vector<std::vector<std::int16_t>> results(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread starts at another block so that the threads
                // are in different parts of the stream at the same time.
                std::vector<std::int16_t>& out = results[t];
                out.assign(expected.size(), 0);
                for (int round = 0; round < 20; ++round) {
                    for (std::size_t i = 0; i < blocks.size(); ++i) {
                        const std::size_t b = (i + t * 150) % blocks.size();
                        DecodeImaAdpcmBlock(blocks[b],
                                            std::span<std::int16_t, kImaAdpcmBlockSamples>(
                                                out.data() + b * kImaAdpcmBlockSamples, kImaAdpcmBlockSamples));
                    }
                }
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
