// The simulator's IMA-ADPCM encoder, checked against FFmpeg's adpcm_ima_wav
// decoder (an independent reader of the recorder's sound layout).
#include "mkcard/Adpcm.h"
#include "mkcard/ImageFile.h"
#include "mkcard/MediaSource.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>

namespace mkcard {
namespace {

// Decodes ADPCM chunks with libavcodec into 16-bit samples.
std::vector<int16_t> ffmpegDecode(const std::vector<Bytes>& chunks) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    EXPECT_NE(codec, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = kAudioSampleRate;
    c->block_align = kAdpcmBlockBytes;
    c->bits_per_coded_sample = 4;
    av_channel_layout_default(&c->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> out;
    for (const Bytes& chunk : chunks) {
        for (size_t at = 0; at < chunk.size(); at += kAdpcmBlockBytes) {
            EXPECT_EQ(av_new_packet(packet, kAdpcmBlockBytes), 0);
            std::copy_n(chunk.begin() + static_cast<ptrdiff_t>(at), kAdpcmBlockBytes, packet->data);
            EXPECT_EQ(avcodec_send_packet(c, packet), 0);
            av_packet_unref(packet);
            while (avcodec_receive_frame(c, frame) == 0) {
                EXPECT_EQ(av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format)), AV_SAMPLE_FMT_S16);
                const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
                out.insert(out.end(), samples, samples + frame->nb_samples);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return out;
}

TEST(Adpcm, ChunkArithmeticMatchesTheRecorder) {
    EXPECT_EQ(kAdpcmBlocksPerChunk, 32);
    EXPECT_EQ(kAudioChunkBytes, 8192);
    EXPECT_EQ(kAdpcmBlocksPerChunk * kAdpcmBlockSamples, kAudioSampleRate);
    ImaAdpcmEncoder encoder;
    EXPECT_EQ(encodeToneChunk(encoder, 1000, 8000, 0).size(), 8192u);
    EXPECT_THROW(encoder.encode(std::vector<int16_t>(504)), MkcardError);
}

TEST(Adpcm, ToneRoundTripsThroughFfmpegDecoder) {
    struct Tone {
        double hz;
        int amplitude;
    };
    for (const Tone tone : {Tone{1000, 8000}, Tone{440, 20000}, Tone{250, 1000}}) {
        SCOPED_TRACE(tone.hz);
        MediaSource media;
        const std::vector<Bytes> chunks = {media.toneChunk(tone.hz, tone.amplitude, 0),
                                           media.toneChunk(tone.hz, tone.amplitude, 1),
                                           media.toneChunk(tone.hz, tone.amplitude, 2)};
        const auto decoded = ffmpegDecode(chunks);
        ASSERT_EQ(decoded.size(), 3u * kAudioSampleRate);

        // FFmpeg's decoder rounds each step a little differently from the
        // standard shift-and-add decoder the player uses; both stay within a
        // few units of each other.
        std::vector<int16_t> reference;
        for (const Bytes& chunk : chunks) {
            const auto part = decodeImaAdpcm(chunk);
            reference.insert(reference.end(), part.begin(), part.end());
        }
        ASSERT_EQ(reference.size(), decoded.size());
        int apart = 0;
        for (size_t i = 0; i < decoded.size(); ++i) apart = std::max(apart, std::abs(decoded[i] - reference[i]));
        EXPECT_LE(apart, 24);

        // The sound is the tone within ADPCM error (after the first block, where
        // the step size is still adapting).
        const auto tone3s = toneSamples(tone.hz, tone.amplitude, 0, 3 * kAudioSampleRate);
        double squares = 0;
        int worst = 0;
        for (size_t i = kAdpcmBlockSamples; i < decoded.size(); ++i) {
            const int error = std::abs(decoded[i] - tone3s[i]);
            worst = std::max(worst, error);
            squares += static_cast<double>(error) * error;
        }
        const double rms = std::sqrt(squares / static_cast<double>(decoded.size() - kAdpcmBlockSamples));
        EXPECT_LT(rms, 0.03 * tone.amplitude);
        EXPECT_LT(worst, tone.amplitude / 10);
        // Every block starts with the exact sample (the block header).
        for (size_t b = 0; b < decoded.size(); b += kAdpcmBlockSamples) EXPECT_EQ(decoded[b], tone3s[b]);
    }
}

}  // namespace
}  // namespace mkcard
