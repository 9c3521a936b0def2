// AVIDec: reads a recording in the AVI variant of the recorder through a
// FileIOInstance (an ordinary file or a window onto the card).
//
// Open walks the chunk tree: "RIFF"/"LIST" chunks are entered (a list of
// type "movi" is only noted as a movie-list extent), "avih", "strh", "strf"
// and "idx1" are read, anything else is stepped over; every "RIFF"/"AVIX"
// part that follows the first RIFF chunk is walked the same way, and the
// walk ends at anything else (vendor chunks, old data in a card slot).
// Chunks are not padded to even sizes.
//
// Chunks are found through "idx1" when the file has one and its main header
// counts frames; otherwise by scanning the movie lists chunk by chunk (a
// "USR1" block behind an audio chunk is stepped over). Index offsets count
// from the "movi" tag of the first movie list.
//
// Video and audio stay aligned on whole seconds: the recorder writes one
// "01wb" chunk of one second after every F video frames (F = frames per
// second). SeekVideo lands on the first frame of a second and, when the
// file breaks that pattern, delays later video time stamps by "dummy
// frames" so that they meet the audio time line.
//
// Everything taken from the file (chunk sizes, index entries, list sizes,
// user block lengths) is checked against the file size, the movie data and
// what was actually read: a damaged recording reads as empty frames,
// silence or the end of the data. A single chunk of more than kMaxChunkSize
// bytes is treated as damaged.
//
// A file cut short (its first RIFF chunk claims more bytes than the file
// holds: a copy that did not finish) has lost its index, which lies behind
// the movie data. When the codec asks for it (files on the PC; a card slot is
// never cut, a recording there without index is the recorder's power cut,
// which the repair job mends), the chunks that are whole are indexed again
// when the file is parsed, in file order, so that it plays and seeks like a
// complete file up to the cut; its total frames are the whole video chunks.
// The chunk the cut runs through is left out.
//
// One thread at a time; diagnostics are debugger traces.
#pragma once

#include "container/MediaDecoderInstance.h"
#include "storage/FileIOInstance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AVIDec : public MediaDecoderInstance {
public:
    static constexpr uint32_t kMaxChunkSize = 32u << 20;
    static constexpr size_t kMaxUserBlocks = 65536;

    // Reads through `file`, which must outlive the reader.
    explicit AVIDec(FileIOInstance& file);
    ~AVIDec() override;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const std::string& path, int full) override;
    bool IsOpen() const override;
    void Close() override;

    const VideoFormatRecord* VideoFormat() const override;
    const AudioFormatRecord* AudioFormat() const override;
    const avi::WaveFormat* WaveFormat() const override;

    bool ReadChunk(AviChunk& chunk) override;
    bool ReadVideoInto(AviVideoFrame& frame, uint32_t skip) override;
    AviVideoFrame* ReadVideo(std::unique_ptr<AviVideoFrame>& frame, uint32_t skip) override;
    void SkipVideo(uint32_t count) override;
    bool ReadAudioInto(AviAudioFrame& frame) override;
    AviAudioFrame* ReadAudio(std::unique_ptr<AviAudioFrame>& frame) override;
    void SkipAudio() override;

    int64_t FrameDuration() const override;
    uint32_t FrameRate() const override;
    uint32_t TotalFrames() const override;
    int SeekVideo(uint32_t n) override;
    int64_t PositionTime() const override;
    uint32_t Position() const override;

    // All user blocks behind the indexed audio chunks (at most
    // kMaxUserBlocks); empty without index or blocks.
    UserBlocks GetUserBlocks();

    // True when the open file is cut short (see above); known after Open
    // whatever `full` was.
    bool CutShort() const;

protected:
    // The parse of Open with `full` set, for a file opened without it: the
    // chunk walk, the index and the formats. 0, or 1 when the file holds no
    // movie list (it is closed then). A parsed file is not parsed again.
    int Parse();
    // Index the whole chunks of files cut short (see above).
    void IndexCutFiles() { indexCutFiles_ = true; }
    // The stream the reader (and the vendor-data readers of the codecs) use.
    FileIOInstance& File() { return file_; }
    // Reads `count` bytes at `position`; false unless all of them arrived.
    bool ReadAt(int64_t position, void* buffer, uint32_t count);
    // Size of the open file or card window.
    int64_t FileLength() const;

private:
    struct State;
    struct Cursor;
    struct Location;
    using Match = std::function<bool(uint32_t)>;

    int64_t WalkChunk(int64_t position, int depth);
    void IndexWholeChunks();
    void ReadHeaderChunk(uint32_t id, int64_t dataPosition, uint32_t size);
    bool UsesIndex() const;
    Location Locate(size_t entry) const;
    bool FindNext(Cursor& cursor, const Match& match, Location& out);
    bool ScanNext(Cursor& cursor, const Match& match, Location& out);
    std::optional<uint32_t> UserBlockAt(int64_t position);
    uint32_t UserBlockLengthAt(int64_t position);
    bool ReadAudioAt(const Location& where, AviAudioFrame& frame);
    bool ReadVideoRecord(AviVideoFrame& frame, uint32_t skip);
    uint32_t FrameFlags(const Location& where, const AviVideoFrame& frame) const;
    void ResetPositions();
    void AlignAudio(uint32_t landed);

    FileIOInstance& file_;
    std::unique_ptr<State> state_;
    bool indexCutFiles_ = false;
};
