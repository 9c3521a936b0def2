/*
 * Stands in for the application around the video output and makes the pictures that tests feed it
 * or compare against. The owner and the recorder each guard their state with a mutex and hand out
 * copies, so a test can set inputs and read results while another thread calls in. The remaining
 * functions keep no state: some produce compressed input or a reference decode through FFmpeg,
 * others reduce an RGB picture to luma or to a bounding box that a test can check.
 */
#include "VideoTestSupport.h"

#include "VideoCtx/FfmpegPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavutil/dict.h>
}

namespace videotest {

void FakeOwner::Set(const PresentationSettings& settings) {
    std::lock_guard lock(m_lock);
    m_settings = settings;
}

PresentationSettings FakeOwner::Get() const {
    std::lock_guard lock(m_lock);
    return m_settings;
}

void FakeOwner::RequestSnapshot() {
    std::lock_guard lock(m_lock);
    m_snapshotRequested = true;
}

// Takes no lock itself because Get() does; std::mutex is not recursive, so locking here as well
// would deadlock.
PresentationSettings FakeOwner::Presentation() const { return Get(); }

void FakeOwner::SetPictureSize(PixelSize picture) {
    std::lock_guard lock(m_lock);
    m_picture = picture;
}

void FakeOwner::SetScaledSize(PixelSize scaled) {
    std::lock_guard lock(m_lock);
    m_scaled = scaled;
}

bool FakeOwner::SnapshotRequested(int slot) const {
    std::lock_guard lock(m_lock);
    // A request applies to slot 0 alone; other slots get false even while one is pending.
    return slot == 0 && m_snapshotRequested;
}

void FakeOwner::OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record, PixelSize picture) {
    // The pixels are counted before the lock is taken, since they touch only the arguments. Bytes
    // run blue, green, red, alpha, so (0, 200, 0) counts while a light grey (200, 200, 200) does
    // not.
    int green = 0;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) {
            const uint8_t* bgra = surface.Pixel(x, y);
            green += bgra[1] > 150 && bgra[0] < 100 && bgra[2] < 100;
        }
    std::lock_guard lock(m_lock);
    // Keeps the frame index and sizes rather than the record or surface, so the entry stays valid
    // after both are gone.
    m_snapshots.push_back({slot, record.frameIndex, picture, {surface.width, surface.height}, green});
}

void FakeOwner::ClearSnapshotRequest(int slot) {
    std::lock_guard lock(m_lock);
    if (slot == 0) m_snapshotRequested = false;
}

PixelSize FakeOwner::picture() const {
    std::lock_guard lock(m_lock);
    return m_picture;
}

PixelSize FakeOwner::scaled() const {
    std::lock_guard lock(m_lock);
    return m_scaled;
}

std::vector<FakeOwner::Snapshot> FakeOwner::snapshots() const {
    std::lock_guard lock(m_lock);
    return m_snapshots;
}

// Owns the payload only until it returns, so GPS data is copied into the stored message; for other
// payloads gps stays empty.
void MessageRecorder::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    Message m{message, value, std::nullopt};
    if (const GpsValEntry* gps = PayloadOf<GpsValEntry>::From(payload.get())) m.gps = *gps;
    std::lock_guard lock(m_lock);
    m_messages.push_back(m);
}

std::vector<MessageRecorder::Message> MessageRecorder::Take() {
    std::lock_guard lock(m_lock);
    // Swaps in an empty list under the lock, so each message is returned by exactly one call.
    return std::exchange(m_messages, {});
}

VideoFrameRecord Record(const std::vector<uint8_t>& jpeg, uint32_t frameIndex, int64_t time) {
    VideoFrameRecord record;
    // Borrowed pointer: the vector must outlive the record and must not be resized meanwhile.
    record.data = jpeg.data();
    record.size = static_cast<uint32_t>(jpeg.size());
    record.decoderId = kDecoderMjpeg;
    record.frameIndex = frameIndex;
    record.absoluteTime = time;
    return record;
}

H264Stream EncodeH264(int width, int height, int count) {
    H264Stream stream;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return stream;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame at 30 per second, which is why the loop can use n directly as the pts.
    context->time_base = {1, 30};
    context->gop_size = 30;
    // Without B-frames the packets come out in display order, so pictures follow the order of the
    // input frames.
    context->max_b_frames = 0;
    // Puts the parameter sets in extradata instead of in front of keyframes; extraData below is
    // filled from there.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // Turns off lookahead and frame delay, so each frame's packet is ready right after it is sent.
    // The loop relies on this: it never sends the null frame that would flush delayed packets.
    av_dict_set(&options, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(context.get(), codec, &options);
    // avcodec_open2 leaves unrecognised options in the dictionary, so it is freed before the
    // failure return as well.
    av_dict_free(&options);
    if (opened < 0) return stream;
    stream.extraData.assign(context->extradata, context->extradata + context->extradata_size);
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame.get(), 0);
    PacketPtr packet(av_packet_alloc());
    for (int n = 0; n < count; ++n) {
        // The encoder may still hold a reference to the buffer sent last time; this gives the
        // frame its own copy before the pixels are rewritten.
        av_frame_make_writable(frame.get());
        // Left half dark, right half bright: at width 320, columns 0 to 159 get 40 and 160 to 319
        // get 210. Rows are addressed by linesize, which may exceed the width because of
        // alignment.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x < width / 2 ? 40 : 210);
        // The chroma planes are half size in both directions, and 128 is neutral, so the picture
        // is pure grey.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y) std::fill_n(frame->data[p] + y * frame->linesize[p], width / 2, 128);
        frame->pts = n;
        avcodec_send_frame(context.get(), frame.get());
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            // Copies the bytes out before the unref releases them.
            stream.pictures.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return stream;
}

std::vector<uint8_t> ReferenceBgra(const std::vector<uint8_t>& jpeg, PixelSize size) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    avcodec_open2(context.get(), codec, nullptr);
    PacketPtr packet(av_packet_alloc());
    std::vector<uint8_t> padded(jpeg);
    // FFmpeg's bitstream readers may run past the end of the data, so zeroed padding follows it,
    // while packet->size keeps the true length.
    padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(jpeg.size());
    FramePtr frame(av_frame_alloc());
    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_receive_frame(context.get(), frame.get()) < 0)
        throw std::runtime_error("reference decode failed");
    // The source size and format come from the decoded frame, so the JPEG may differ in size from
    // the requested output.
    ScalerPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width,
                                    size.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    std::vector<uint8_t> bgra(static_cast<size_t>(size.width) * size.height * 4);
    uint8_t* target[4] = {bgra.data(), nullptr, nullptr, nullptr};
    // Rows are packed without gaps: a width of 320 gives 1280 bytes per row.
    const int stride[4] = {size.width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, stride);
    return bgra;
}

LumaPlane LumaOf(const RgbImage& image) {
    LumaPlane plane{image.width, image.height, std::vector<uint8_t>(static_cast<size_t>(image.width) * image.height)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and
            // pure red gives (76245 + 500) / 1000 = 76.
            plane.luma[static_cast<size_t>(y) * image.width + x] =
                static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
    return plane;
}

std::optional<PixelRect> BoxOf(const RgbImage& image, const std::function<bool(const uint8_t* rgb)>& match) {
    // Right and bottom are exclusive: matches at (3, 2) and (5, 4) give left 3, top 2, right 6,
    // bottom 5. With no match the result stays empty.
    std::optional<PixelRect> box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (!match(image.Pixel(x, y))) continue;
            if (!box) {
                box = PixelRect{x, y, x + 1, y + 1};
                continue;
            }
            box->left = std::min(box->left, x);
            box->top = std::min(box->top, y);
            box->right = std::max(box->right, x + 1);
            box->bottom = std::max(box->bottom, y + 1);
        }
    return box;
}

}  // namespace videotest
