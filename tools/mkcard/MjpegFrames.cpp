/*
 * Draws test pictures, encodes them as JPEG with FFmpeg, and decodes JPEGs to read their frame
 * codes back. frame() answers from a cache by size and number; on a miss it takes the open encoder
 * for that size, paints each channel into the encoder's one reusable picture, and stores a copy of
 * the packet. Decoding is separate and keeps no state between calls. pictureChannels() serves both
 * directions, so painter and reader split a picture in the same way.
 */
#include "mkcard/MjpegFrames.h"

#include "mkcard/ImageFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <string>

namespace mkcard {
namespace {

// FFmpeg's free functions take the address of a pointer and null it; here that clears just the
// local copy, which is enough because unique_ptr drops its own.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Seven-segment masks of the digits 0..9 (bits a..g = 0..6).
constexpr std::array<uint8_t, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The right and bottom edges are exclusive. Nothing is clipped, so the caller must keep the
// rectangle inside the plane.
void fillRect(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, uint8_t value) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) plane[static_cast<ptrdiff_t>(y) * linesize + x] = value;
}

// Draws the decimal number in seven-segment digits from (x, y); digits that
// would pass the column `right` are left out.
void drawNumber(uint8_t* luma, int linesize, int x, int right, int y, int digitHeight, uint32_t number) {
    const std::string text = std::to_string(number);
    const int w = digitHeight / 2;
    // Strokes are at least 2 pixels thick so small pictures still show them. At a picture height
    // of 480 digits are 120 high, 60 wide, with strokes of 12 and a step of 84.
    const int t = std::max(2, digitHeight / 10);
    const int h = digitHeight / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t mask = kSegments[static_cast<size_t>(text[i] - '0')];
        const int left = x + static_cast<int>(i) * (w + 2 * t);
        // In a 640 x 480 channel the digits start at column 80, so six fit; a seventh would end at
        // 644 and is dropped.
        if (left + w > right) break;
        const std::array<std::array<int, 4>, 7> segments = {{
            {left, y, left + w, y + t},                          // a
            {left + w - t, y, left + w, y + h},                  // b
            {left + w - t, y + h, left + w, y + 2 * h},          // c
            {left, y + 2 * h - t, left + w, y + 2 * h},          // d
            {left, y + h, left + t, y + 2 * h},                  // e
            {left, y, left + t, y + h},                          // f
            {left, y + h - t / 2, left + w, y + h + t - t / 2},  // g
        }};
        for (int s = 0; s < 7; ++s)
            if (mask & (1 << s))
                fillRect(luma, linesize, segments[s][0], segments[s][1], segments[s][2], segments[s][3], 235);
    }
}

// Paints one channel's picture into the frame's planes at column x0.
void paintChannel(AVFrame* f, int x0, int width, int height, FrameIdentity identity) {
    uint8_t* luma = f->data[0];
    const int ls = f->linesize[0];
    for (int y = 0; y < height; ++y) {
        // The grey ramp runs from 90 in the top row to 189 in the last row of a 480-line picture.
        // It covers the whole channel, so it has to come before the bar, the digits and the code.
        const auto value = static_cast<uint8_t>(90 + 100 * y / height);
        uint8_t* row = luma + static_cast<ptrdiff_t>(y) * ls + x0;
        std::fill(row, row + width, value);
    }
    // A bar that moves two pixels per frame across the lower half.
    const int barWidth = std::max(4, width / 40);
    // The remainder keeps the bar inside its channel. At width 640 the bar is 16 wide and the
    // range 624, so it is back at the left edge in frame 312.
    const int barX = static_cast<int>((identity.number * 2u) % static_cast<uint32_t>(width - barWidth));
    fillRect(luma, ls, x0 + barX, height / 2, x0 + barX + barWidth, height * 7 / 8, 30);
    const int digitHeight = height / 4;
    drawNumber(luma, ls, x0 + width / 8, x0 + width, height / 4, digitHeight, identity.number);
    paintFrameCode(luma + x0, ls, width, height, identity);

    // Chroma (4:2:2: half width, full height): a tint per channel, grey band.
    const uint8_t u = identity.channel == 1 ? 150 : 110;
    const uint8_t v = identity.channel == 1 ? 110 : 150;
    for (int y = 0; y < height; ++y) {
        // 128 is neutral chroma, which keeps the code cells plain black and white. The grey area
        // reaches slightly beyond the band: rows 29 to 91 for band rows 30 to 89 at height 480.
        const bool grey = y >= height / 16 - 1 && y <= height * 3 / 16 + 1;
        // Chroma columns are luma columns halved: the right channel of a 1280-wide picture fills
        // columns 320 to 639.
        std::fill(f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1] + x0 / 2,
                  f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1] + (x0 + width) / 2, grey ? 128 : u);
        std::fill(f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2] + x0 / 2,
                  f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2] + (x0 + width) / 2, grey ? 128 : v);
    }
}

}  // namespace

// Everything needed to encode one picture size. The picture and packet are reused from frame to
// frame, so their contents last only until the next frame of that size.
struct MjpegFrames::Encoder {
    CodecContextPtr context;
    FramePtr picture;
    PacketPtr packet;
};

const std::vector<PictureSize>& recorderPictureSizes() {
    static const std::vector<PictureSize> sizes = {
        {640, 480}, {1280, 720}, {1280, 480}, {1440, 240}, {1440, 288}, {720, 240}, {720, 288}, {640, 360},
    };
    return sizes;
}

// Only these exact sizes count as two cameras; 1280x720 is one, and so is a two-camera picture
// scaled to another size.
int pictureChannels(PictureSize size) {
    if ((size.width == 1280 && size.height == 480) ||
        (size.width == 1440 && (size.height == 240 || size.height == 288)))
        return 2;
    return 1;
}

MjpegFrames::MjpegFrames(int quantiser) : m_quantiser(quantiser) {}

// Defined here because Encoder is complete only in this file, and destroying the stored encoders
// needs the complete type.
MjpegFrames::~MjpegFrames() = default;

MjpegFrames::Encoder& MjpegFrames::encoderFor(PictureSize size) {
    // Looking up a new size creates an empty entry. It is filled only after every step below has
    // succeeded, so after an exception the next call starts over.
    auto& slot = m_encoders[{size.width, size.height}];
    if (slot) return *slot;
    // 16 x 8 is the block unit of 4:2:2 JPEG, so no padding is needed at the edges. The minimum of
    // 96 x 32 is also the smallest picture readFrameCode() accepts.
    if (size.width < 96 || size.height < 32 || size.width % 16 != 0 || size.height % 8 != 0)
        throw MkcardError("picture size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                          " is not supported (multiples of 16 x 8, at least 96 x 32)");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) throw MkcardError("FFmpeg has no MJPEG encoder");
    auto encoder = std::make_unique<Encoder>();
    encoder->context.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder->context.get();
    c->width = size.width;
    c->height = size.height;
    c->pix_fmt = AV_PIX_FMT_YUVJ422P;
    c->time_base = AVRational{1, 30};
    // QSCALE asks for a fixed quantiser instead of a bit rate; BITEXACT keeps the library's
    // version text out of the JPEG.
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    c->global_quality = FF_QP2LAMBDA * m_quantiser;
    if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0)
        throw MkcardError("cannot open the MJPEG encoder: " + ffmpegError(rc));
    encoder->picture.reset(av_frame_alloc());
    encoder->packet.reset(av_packet_alloc());
    AVFrame* f = encoder->picture.get();
    f->format = c->pix_fmt;
    f->width = size.width;
    f->height = size.height;
    if (const int rc = av_frame_get_buffer(f, 0); rc < 0)
        throw MkcardError("cannot allocate a picture: " + ffmpegError(rc));
    slot = std::move(encoder);
    return *slot;
}

// Returns a reference into the cache; entries are not removed here, so memory grows with each new
// size and number. Numbers above 1048575 are refused because the 20-bit code could not show them.
const Bytes& MjpegFrames::frame(PictureSize size, uint32_t number) {
    if (number > kMaxFrameCodeNumber)
        throw MkcardError("frame number " + std::to_string(number) + " is beyond the frame code");
    const auto key = std::make_tuple(size.width, size.height, number);
    if (auto found = m_cache.find(key); found != m_cache.end()) return found->second;

    Encoder& e = encoderFor(size);
    AVFrame* f = e.picture.get();
    // The encoder may still hold a reference to the buffers of the last frame; this call gives the
    // picture its own buffers in that case, so painting cannot alter them.
    if (const int rc = av_frame_make_writable(f); rc < 0)
        throw MkcardError("cannot write a picture: " + ffmpegError(rc));
    const int channels = pictureChannels(size);
    const int channelWidth = size.width / channels;
    // Both halves of a two-camera picture carry the same number and differ in channel: frame 5
    // becomes 5/1 on the left and 5/2 on the right.
    for (int c = 0; c < channels; ++c) paintChannel(f, c * channelWidth, channelWidth, size.height, {number, c + 1});
    // With QSCALE the quantiser is taken from each frame, so it has to be set here as well as on
    // the context.
    f->quality = e.context->global_quality;
    f->pts = number;

    if (const int rc = avcodec_send_frame(e.context.get(), f); rc < 0)
        throw MkcardError("MJPEG encoding failed: " + ffmpegError(rc));
    AVPacket* p = e.packet.get();
    // MJPEG frames do not depend on each other, so one packet is expected for each frame sent; a
    // request for more input counts as a failure too.
    if (const int rc = avcodec_receive_packet(e.context.get(), p); rc < 0)
        throw MkcardError("MJPEG encoding gave no picture: " + ffmpegError(rc));
    // The bytes are copied first, since releasing the packet may free them.
    Bytes jpeg(p->data, p->data + p->size);
    av_packet_unref(p);
    return m_cache.emplace(key, std::move(jpeg)).first->second;
}

// Opens a new decoder for each call. A missing decoder or data that does not decode gives nullopt,
// not an exception.
std::optional<DecodedLuma> decodeJpegLuma(std::span<const uint8_t> jpeg) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) return std::nullopt;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;
    PacketPtr packet(av_packet_alloc());
    Bytes padded(jpeg.begin(), jpeg.end());
    // FFmpeg's bit readers may run past the end of the data, so zeroed padding must follow it. The
    // packet size leaves the padding out.
    padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(jpeg.size());
    FramePtr frame(av_frame_alloc());
    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_receive_frame(context.get(), frame.get()) < 0)
        return std::nullopt;
    DecodedLuma out;
    out.width = frame->width;
    out.height = frame->height;
    out.luma.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    // Rows are copied one by one because the decoder's linesize may exceed the width; the result
    // has no gaps between rows.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], out.width,
                    out.luma.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width));
    return out;
}

// An empty result means the JPEG did not decode. A picture that decodes but shows no valid code
// gives a nullopt entry for that channel instead.
std::vector<std::optional<FrameIdentity>> readJpegFrameCodes(std::span<const uint8_t> jpeg) {
    const auto picture = decodeJpegLuma(jpeg);
    if (!picture) return {};
    return readFrameCodes(picture->view(), pictureChannels({picture->width, picture->height}));
}

}  // namespace mkcard
