/*
 * Encodes pictures to H.264 and mono float sound to AAC and interleaves both into one MP4 file.
 * Open sets up the encoders, their streams and the file header and must succeed first; WriteVideo
 * and WriteSound then add data, and Finish drains the encoders and completes the file. Both kinds
 * of data pass through Encode, which uses one shared packet and container. Fail keeps the error
 * text while the result code goes back to the caller.
 */
#include "export/Mp4Writer.h"

#include "VideoCtx/FfmpegLog.h"
#include "export/ClipSound.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace {

std::string FfmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// errno-based errors of the file (ENOSPC ...) are write failures, the rest the encoders'.
bool IsFileError(int code) {
    return code == AVERROR(ENOSPC) || code == AVERROR(EIO) || code == AVERROR(EACCES) || code == AVERROR(ENOENT) ||
           code == AVERROR(EROFS) || code == AVERROR(EDQUOT) || code == AVERROR(EPERM) || code == AVERROR(ENOTDIR) ||
           code == AVERROR(EISDIR);
}

}  // namespace

Mp4Writer::~Mp4Writer() { Close(); }

// Also works after a half-finished Open or on a second call, as pointers are tested and cleared.
// The file is closed before its context is freed, and the streams go with that context. No trailer
// is written here, so without Finish the file stays incomplete.
void Mp4Writer::Close() {
    if (format_ != nullptr) {
        if (format_->pb != nullptr) avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
    }
    video_.reset();
    sound_.reset();
}

ExportResult Mp4Writer::Fail(ExportResult result, const std::string& what, int code) {
    error_ = code != 0 ? what + ": " + FfmpegErrorText(code) : what;
    return result;
}

ExportResult Mp4Writer::OpenVideo(const Mp4Settings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return Fail(ExportResult::kEncoderMissing, "FFmpeg has no H.264 encoder");
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return Fail(ExportResult::kEncodeFailed, "no memory for the H.264 encoder");
    AVCodecContext& c = *video_;
    c.width = settings.size.width;
    c.height = settings.size.height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = settings.timeBase;
    c.framerate = settings.frameRate;
    c.sample_aspect_ratio = {1, 1};
    // These fields only label the picture as limited-range BT.601 colour; nothing is converted
    // here, so the frames given to WriteVideo must already match.
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_primaries = AVCOL_PRI_SMPTE170M;
    c.color_trc = AVCOL_TRC_SMPTE170M;
    c.thread_count = std::max(settings.threads, 0);
    // MP4 keeps the codec headers in the file header rather than in the packets; the flag has to
    // be set before avcodec_open2.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c.priv_data, "preset", "veryfast", 0);
    av_opt_set(c.priv_data, "crf", "23", 0);
    if (const int code = avcodec_open2(&c, codec, nullptr); code < 0)
        return Fail(ExportResult::kEncoderMissing,
                    std::string("the H.264 encoder ") + codec->name + " cannot be opened", code);
    videoStream_ = avformat_new_stream(format_, nullptr);
    // The parameters are copied after the encoder is open, because opening it fills in the headers
    // the stream must carry.
    if (videoStream_ == nullptr || avcodec_parameters_from_context(videoStream_->codecpar, &c) < 0)
        return Fail(ExportResult::kEncodeFailed, "the MP4 file's video stream cannot be made");
    videoStream_->time_base = c.time_base;
    videoStream_->avg_frame_rate = settings.frameRate;
    return ExportResult::kDone;
}

ExportResult Mp4Writer::OpenSound() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return Fail(ExportResult::kEncoderMissing, "FFmpeg has no AAC encoder");
    sound_.reset(avcodec_alloc_context3(codec));
    if (!sound_) return Fail(ExportResult::kEncodeFailed, "no memory for the AAC encoder");
    AVCodecContext& c = *sound_;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = kClipSoundRate;
    c.ch_layout = AV_CHANNEL_LAYOUT_MONO;
    c.bit_rate = 96000;
    // One tick per sample, so sound timestamps are plain sample counts.
    c.time_base = {1, kClipSoundRate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int code = avcodec_open2(&c, codec, nullptr); code < 0)
        return Fail(ExportResult::kEncoderMissing, "the AAC encoder cannot be opened", code);
    soundStream_ = avformat_new_stream(format_, nullptr);
    if (soundStream_ == nullptr || avcodec_parameters_from_context(soundStream_->codecpar, &c) < 0)
        return Fail(ExportResult::kEncodeFailed, "the MP4 file's sound stream cannot be made");
    soundStream_->time_base = c.time_base;
    soundFrame_.reset(av_frame_alloc());
    if (!soundFrame_) return Fail(ExportResult::kEncodeFailed, "no memory for the sound");
    soundFrame_->format = c.sample_fmt;
    soundFrame_->sample_rate = c.sample_rate;
    soundFrame_->nb_samples = c.frame_size;
    av_channel_layout_copy(&soundFrame_->ch_layout, &c.ch_layout);
    if (av_frame_get_buffer(soundFrame_.get(), 0) < 0)
        return Fail(ExportResult::kEncodeFailed, "no memory for the sound");
    return ExportResult::kDone;
}

ExportResult Mp4Writer::Open(const std::string& path, const Mp4Settings& settings) {
    InstallFfmpegLogCallback();  // the encoders' chatter goes to the trace log, not to the terminal
    Close();
    if (const int code = avformat_alloc_output_context2(&format_, nullptr, "mp4", path.c_str()); code < 0)
        return Fail(ExportResult::kEncodeFailed, "FFmpeg cannot write MP4 files", code);
    packet_.reset(av_packet_alloc());
    if (!packet_) return Fail(ExportResult::kEncodeFailed, "no memory for the encoders");
    if (const ExportResult r = OpenVideo(settings); r != ExportResult::kDone) return r;
    if (const ExportResult r = OpenSound(); r != ExportResult::kDone) return r;
    av_dict_set(&format_->metadata, "creation_time", settings.creationTime.c_str(), 0);
    // Encoders and streams come first, so a missing encoder is reported before a file is created
    // at the path.
    if (const int code = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE); code < 0)
        return Fail(ExportResult::kWriteFailed, "cannot create " + path, code);
    AVDictionary* options = nullptr;
    // faststart moves the index to the front of the file when the trailer is written, so playback
    // can begin before all of it is loaded.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0)
        return Fail(IsFileError(code) ? ExportResult::kWriteFailed : ExportResult::kEncodeFailed,
                    "cannot start the MP4 file", code);
    return ExportResult::kDone;
}

// A null frame starts draining the encoder. One frame may yield no packet or several, so packets
// are taken until EAGAIN (more input is needed) or EOF (fully drained); both count as success.
ExportResult Mp4Writer::Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    if (const int code = avcodec_send_frame(encoder, frame); code < 0)
        return Fail(ExportResult::kEncodeFailed,
                    std::string("the ") + encoder->codec->name + " encoder refused a frame", code);
    for (;;) {
        const int received = avcodec_receive_packet(encoder, packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return ExportResult::kDone;
        if (received < 0)
            return Fail(ExportResult::kEncodeFailed, std::string("the ") + encoder->codec->name + " encoder failed",
                        received);
        // The muxer may have changed the stream's time base when the header was written, so
        // timestamps are converted from the encoder's.
        av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        if (const int code = av_interleaved_write_frame(format_, packet_.get()); code < 0)
            return Fail(IsFileError(code) ? ExportResult::kWriteFailed : ExportResult::kEncodeFailed,
                        "cannot write the MP4 file", code);
    }
}

ExportResult Mp4Writer::WriteVideo(AVFrame& picture, int64_t pts) {
    picture.pts = pts;
    return Encode(video_.get(), videoStream_, &picture);
}

ExportResult Mp4Writer::SendSoundFrame(size_t count) {
    // The encoder may still hold a reference to the previous buffer, so a shared one is replaced
    // by a copy before new samples go in.
    if (av_frame_make_writable(soundFrame_.get()) < 0)
        return Fail(ExportResult::kEncodeFailed, "no memory for the sound");
    soundFrame_->nb_samples = static_cast<int>(count);
    std::memcpy(soundFrame_->data[0], soundWaiting_.data(), count * sizeof(float));
    soundFrame_->pts = soundSent_;
    soundWaiting_.erase(soundWaiting_.begin(), soundWaiting_.begin() + static_cast<ptrdiff_t>(count));
    soundSent_ += static_cast<int64_t>(count);
    return Encode(sound_.get(), soundStream_, soundFrame_.get());
}

// Samples of any amount gather in soundWaiting_ and leave in full encoder frames; the rest waits
// for the next call or Finish. With frames of 1024, 2500 samples send two frames and keep 452.
ExportResult Mp4Writer::WriteSound(std::span<const float> samples) {
    soundWaiting_.insert(soundWaiting_.end(), samples.begin(), samples.end());
    const size_t frameSize = static_cast<size_t>(sound_->frame_size);
    while (soundWaiting_.size() >= frameSize)
        if (const ExportResult r = SendSoundFrame(frameSize); r != ExportResult::kDone) return r;
    return ExportResult::kDone;
}

ExportResult Mp4Writer::Finish(int64_t soundTotal) {
    // soundTotal sets the sound's length in samples. With 2048 sent, 600 waiting and a total of
    // 2500, 452 stay and the surplus is dropped; with a total of 3000, 352 zeros are added to
    // reach 952. Sound already sent cannot be taken back, hence the floor of 0.
    const int64_t wanted = std::max<int64_t>(soundTotal - soundSent_, 0);
    soundWaiting_.resize(static_cast<size_t>(wanted), 0.0f);
    const size_t frameSize = static_cast<size_t>(sound_->frame_size);
    while (!soundWaiting_.empty())
        if (const ExportResult r = SendSoundFrame(std::min(frameSize, soundWaiting_.size())); r != ExportResult::kDone)
            return r;
    // Both encoders must be drained before the trailer, or the frames they still hold would be
    // lost.
    if (const ExportResult r = Encode(sound_.get(), soundStream_, nullptr); r != ExportResult::kDone) return r;
    if (const ExportResult r = Encode(video_.get(), videoStream_, nullptr); r != ExportResult::kDone) return r;
    if (const int code = av_write_trailer(format_); code < 0)
        return Fail(IsFileError(code) ? ExportResult::kWriteFailed : ExportResult::kEncodeFailed,
                    "cannot complete the MP4 file", code);
    // Closing flushes buffered data, so an error such as a full disk may surface only here. pb
    // becomes null, which keeps Close from closing it again.
    if (const int code = avio_closep(&format_->pb); code < 0)
        return Fail(ExportResult::kWriteFailed, "cannot complete the MP4 file", code);
    return ExportResult::kDone;
}
