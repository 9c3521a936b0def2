// Helpers of the video output tests: a facade stand-in, a message recorder,
// small JPEG pictures encoded with FFmpeg, FFmpeg's own decode + swscale as
// the reference, and luma views of RGB pictures for mkcard's frame codes.
#pragma once

#include "VideoCtx/GpsValEntry.h"
#include "VideoCtx/VideoFrameRecord.h"
#include "VideoCtx/VideoOwner.h"
#include "VideoCtx/ViewComposer.h"

#include "app/MessageTarget.h"

#include "mkcard/FrameCode.h"

#include "support/TestJpeg.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace videotest {

class FakeOwner : public VideoOwner {
public:
    void Set(const PresentationSettings& settings);
    PresentationSettings Get() const;
    void RequestSnapshot();

    PresentationSettings Presentation() const override;
    void SetPictureSize(PixelSize picture) override;
    void SetScaledSize(PixelSize scaled) override;
    bool SnapshotRequested(int slot) const override;
    void OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record,
                       PixelSize picture) override;
    void ClearSnapshotRequest(int slot) override;

    PixelSize picture() const;
    PixelSize scaled() const;

    struct Snapshot {
        int slot = 0;
        uint32_t frameIndex = 0;
        PixelSize picture;
        PixelSize surface;
        int greenPixels = 0;  // speed-label pixels already on the surface
    };
    std::vector<Snapshot> snapshots() const;

private:
    mutable std::mutex m_lock;
    PresentationSettings m_settings;
    PixelSize m_picture;
    PixelSize m_scaled;
    bool m_snapshotRequested = false;
    std::vector<Snapshot> m_snapshots;
};

class MessageRecorder : public MessageTarget {
public:
    struct Message {
        uint32_t message = 0;
        int64_t value = 0;
        std::optional<GpsValEntry> gps;
    };

    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) override;

    std::vector<Message> Take();

private:
    std::mutex m_lock;
    std::vector<Message> m_messages;
};

// A frame record for a JPEG held by the caller.
VideoFrameRecord Record(const std::vector<uint8_t>& jpeg, uint32_t frameIndex = 0, int64_t time = 0);

using orb_test::EncodeJpeg;
using orb_test::FlatJpeg;
using orb_test::Yuv;

// H.264 pictures from libx264 with the parameter sets kept apart as extra
// data (empty when the encoder is missing).
struct H264Stream {
    std::vector<uint8_t> extraData;
    std::vector<std::vector<uint8_t>> pictures;
};
H264Stream EncodeH264(int width, int height, int count);

// FFmpeg's own decode of a JPEG scaled (bicubic) to BGRA of the given size.
std::vector<uint8_t> ReferenceBgra(const std::vector<uint8_t>& jpeg, PixelSize size);

// Luma (BT.601) of an RGB picture, as a plane for mkcard's frame codes.
struct LumaPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;
    mkcard::LumaView View() const { return {luma.data(), width, width, height}; }
};
LumaPlane LumaOf(const RgbImage& image);

// Bounding box of the pixels of `image` for which `match` holds.
std::optional<PixelRect> BoxOf(const RgbImage& image, const std::function<bool(const uint8_t* rgb)>& match);

}  // namespace videotest
