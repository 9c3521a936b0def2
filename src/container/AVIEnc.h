// AVIEnc: writes AVI 1.0 files with an "odml"/"dmlh" list, MJPEG (or H.264)
// video in "00db" chunks, audio in "01wb" chunks followed by optional user
// blocks, an "idx1" index, and vendor chunks behind the RIFF chunk.
//
// File layout with both streams (little-endian; H = 320 header bytes):
//     0  "RIFF" size "AVI "
//    12  "LIST" H-20 "hdrl"
//    24  "avih" 56  main header (flag 0x10 once "idx1" is written)
//    88  "LIST" 108 "strl"  "strh" 48 (vids)  "strf" 40 (bitmap header)
//   204  "LIST" 84  "strl"  "strh" 48 (auds)  "strf" 16 (PCM wave format)
//   296  "LIST" 16  "odml"  "dmlh" 4 total frames of all parts
//   320  "LIST" movie bytes "movi", then the chunks
//        "idx1" 16*n and the entries (single-part files only)
//        vendor chunks written with WriteChunk after Finish
// Without video the video list and "odml" are left out; without audio the
// audio list. Video chunks are padded with zeros to a multiple of 4 bytes
// (the padding is counted in the chunk size); audio chunks are not padded
// and their user block ("USR1", 16-bit length, payload) is not counted.
//
// When the movie data of the current part passes the part limit
// (0x7D000000 bytes by default) after a video chunk, the file continues in
// a "RIFF"/"AVIX" part; such files get no "idx1", the main header counts the
// frames of the first part and "dmlh" those of all parts.
//
// Lifecycle: Open -> WriteVideo/WriteAudio/RepeatVideo/PadToSecond ->
// Finish -> WriteChunk (vendor chunks) -> Close. Closing without Finish
// leaves a file without index; destruction closes.
#pragma once

#include "container/MediaEncoderInstance.h"
#include "storage/FileIOInstance.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class AVIEnc : public MediaEncoderInstance {
public:
    static constexpr uint64_t kDefaultPartLimit = 0x7D000000;

    // Writes through `file`, which must outlive the writer.
    explicit AVIEnc(FileIOInstance& file, uint64_t partLimit = kDefaultPartLimit);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    int Open(const std::string& path, const VideoFormatRecord& video, const CodecDescriptor& codec, uint32_t frameRate,
             const AudioFormatRecord& audio) override;
    int WriteVideo(std::span<const uint8_t> frame) override;
    int WriteAudio(std::span<const uint8_t> audio, std::span<const uint8_t> userBlock) override;
    int Finish() override;
    void Close() override;
    bool IsOpen() const override { return state_ != nullptr; }

    // Shows the previous video frame once more without new data (a copy of
    // its index entry; in an extension part, which has no index, an empty
    // video chunk). -1 when no video frame was written.
    int RepeatVideo();

    // Writes empty video chunks until the frame count is a multiple of the
    // frame rate, then one empty audio chunk. Returns the frames added, or
    // -1 when a write failed.
    int PadToSecond();

    // Writes chunk `id` with `data` (no padding) at the current position.
    // 0, or -1 when not all bytes were written.
    int WriteChunk(uint32_t id, std::span<const uint8_t> data);

private:
    struct State;

    bool WriteBytes(std::span<const uint8_t> bytes);
    bool WriteMovieChunk(uint32_t id, std::span<const uint8_t> data, uint32_t sizeField, uint32_t padding,
                         std::span<const uint8_t> trailer);
    bool StartPart(bool finalClose);
    bool RewriteHeaders();
    void ReportWriteError(const char* what) const;

    FileIOInstance& file_;
    const uint64_t partLimit_;
    std::unique_ptr<State> state_;
};
