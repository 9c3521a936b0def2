// MediaDecoderInstance: what the players need of a recording reader. AVIDec
// implements it for AVI files; the playback controller only sees this.
//
// Reads deliver the next chunk of their kind in recording order and return
// false at the end of the data. A frame whose chunk is damaged (it lies
// outside the movie data or the file) still counts and comes back empty
// (size 0); an audio chunk whose header does not match the index comes back
// as silence.
#pragma once

#include "container/MediaRecords.h"

#include <cstdint>
#include <memory>
#include <string>

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // Opens a recording; with `full` 0 only the RIFF form is checked (enough
    // for the vendor data), otherwise the whole structure is read.
    // 0 on success, 1 on failure.
    virtual int Open(const std::string& path, int full) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Format records of the open recording; null when nothing is open.
    // AudioFormat is also null when the audio format code is 0.
    virtual const VideoFormatRecord* VideoFormat() const = 0;
    virtual const AudioFormatRecord* AudioFormat() const = 0;
    virtual const avi::WaveFormat* WaveFormat() const = 0;

    // Next "00db", "00dc" or "01wb" chunk in file order.
    virtual bool ReadChunk(AviChunk& chunk) = 0;

    // Passes over `skip` video frames (counted) and reads the next one into
    // `frame`, reusing its buffer.
    virtual bool ReadVideoInto(AviVideoFrame& frame, uint32_t skip) = 0;
    // The same, allocating the record when `frame` is null; returns the
    // record, or null at the end of the data (a given record is kept).
    virtual AviVideoFrame* ReadVideo(std::unique_ptr<AviVideoFrame>& frame, uint32_t skip) = 0;
    AviVideoFrame* ReadNextVideo(std::unique_ptr<AviVideoFrame>& frame) { return ReadVideo(frame, 0); }
    // Passes over `count` video chunks (counted) and one more (not counted).
    virtual void SkipVideo(uint32_t count) = 0;

    virtual bool ReadAudioInto(AviAudioFrame& frame) = 0;
    virtual AviAudioFrame* ReadAudio(std::unique_ptr<AviAudioFrame>& frame) = 0;
    // Passes over one audio chunk (not counted).
    virtual void SkipAudio() = 0;

    // Nanoseconds per frame, frames per second (integer), total frames of
    // the main header.
    virtual int64_t FrameDuration() const = 0;
    virtual uint32_t FrameRate() const = 0;
    virtual uint32_t TotalFrames() const = 0;

    // Seeks to video frame n, keeping video and audio on whole seconds;
    // returns the frame reached or -1.
    virtual int SeekVideo(uint32_t n) = 0;
    int Seek(uint32_t n) { return SeekVideo(n); }

    // Time and number of the next video frame.
    virtual int64_t PositionTime() const = 0;
    virtual uint32_t Position() const = 0;
};
