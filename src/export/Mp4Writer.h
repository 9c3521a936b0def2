// Mp4Writer: H.264 video and AAC sound in an MP4 file, through FFmpeg's
// libraries in this process (no external program).
//
// Video: libx264 when FFmpeg has it (else FFmpeg's default H.264 encoder),
// 4:2:0 video range, preset "veryfast", constant quality 23, BT.601 colours
// (the recorder's JPEG pictures), the encoder's own threads. Sound: FFmpeg's
// AAC encoder, mono, kClipSoundRate samples per second, 96 kbit/s; its
// start-up delay is recorded in the file (an edit list), so that sound and
// picture start together. The MP4 carries `creationTime` (ISO 8601, UTC)
// as its creation time and is written with its index in front ("faststart"),
// so players can start it before all of it has arrived.
//
// Sequence: Open, then WriteVideo and WriteSound in any mix (the writer
// interleaves), then Finish. Every call returns kDone or the failure
// (kEncoderMissing, kEncodeFailed, kWriteFailed) with its cause in `Error()`.
#pragma once

#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"
#include "export/ExportResult.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct Mp4Settings {
    PixelSize size;
    AVRational timeBase{1, 30};   // of the video time stamps
    AVRational frameRate{30, 1};  // nominal, for players
    int threads = 0;              // 0: as many as the machine has
    std::string creationTime;     // "2024-05-17T00:30:10Z"
};

class Mp4Writer {
public:
    Mp4Writer() = default;
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    ExportResult Open(const std::string& path, const Mp4Settings& settings);
    // One picture at `pts` (in the settings' time base).
    ExportResult WriteVideo(AVFrame& picture, int64_t pts);
    // Sound samples following the ones before.
    ExportResult WriteSound(std::span<const float> samples);
    // Sound samples handed over so far (written or waiting for a whole AAC frame).
    int64_t SoundSamples() const { return soundSent_ + static_cast<int64_t>(soundWaiting_.size()); }
    // Encodes what waits (the sound made exactly `soundTotal` samples long,
    // with silence or by dropping what was not yet encoded), flushes both
    // encoders and completes the file.
    ExportResult Finish(int64_t soundTotal);

    const std::string& Error() const { return error_; }

private:
    ExportResult Fail(ExportResult result, const std::string& what, int code = 0);
    ExportResult OpenVideo(const Mp4Settings& settings);
    ExportResult OpenSound();
    ExportResult SendSoundFrame(size_t count);
    // Sends a frame (null: flush) and writes the packets that come out.
    ExportResult Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame);
    void Close();

    AVFormatContext* format_ = nullptr;
    CodecContextPtr video_;
    CodecContextPtr sound_;
    AVStream* videoStream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    FramePtr soundFrame_;
    PacketPtr packet_;
    std::vector<float> soundWaiting_;
    int64_t soundSent_ = 0;
    std::string error_;
};
