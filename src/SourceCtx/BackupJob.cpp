// FATSaveByGroup: recording groups from the card to AVI files.
#include "container/KVAVICodec.h"
#include "container/MediaRecords.h"
#include "SourceCtx/CSourceBoxCtx.h"
#include "base/RecorderTime.h"
#include "SourceCtx/ChunkReadAhead.h"
#include "SourceCtx/RecodePipeline.h"
#include "SourceCtx/SideBlocks.h"
#include "app/DebugPrint.h"
#include "audio/ImaAdpcm.h"
#include "storage/DiskFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <span>

namespace {

// A recording may not reach past this many bytes (128 MiB) from its start. Lengths and offsets
// read from the card are checked against it before the read they describe, so damaged values
// cannot lead into the next recording.
constexpr uint64_t kSlotBytes = 0x8000000;
// Index offsets count from this byte of the recording. With the start on a sector boundary, an
// entry with offset 4 lands on byte 512, which is why CopyChunk can demand aligned positions.
constexpr uint64_t kMovieTagOffset = 508;
constexpr uint64_t kIndexSectorBias = 500;  // the index sector lies at L + 500
constexpr size_t kPcmChunkBytes = 32320;    // one second: 16 160 samples of 16 bits
constexpr int kMisalignedEntriesTolerated = 5;

// Bytes read for a chunk of `size` bytes: its sectors and one more.
uint64_t ChunkReadBytes(uint32_t size) { return (uint64_t{size} / kSectorSize + 2) * kSectorSize; }

// Seconds since the epoch of an entry's start time (bytes 14-19, local time).
int64_t StartSeconds(const DirFileEntry& entry) {
    return RecorderTimeValue(std::span<const uint8_t, 6>(entry.bytes.data() + 14, 6));
}

// Where a chunk lies and roughly how long it is. `size` only decides how many bytes are read;
// CopyChunk takes the chunk's type and its exact length from the chunk's own head, and `id` is not
// consulted there.
struct IndexEntry {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The index entries of an index buffer that starts at the index sector:
// 16-byte slots, the chunk head ("idx1" as third word) passed over, up to
// an entry with offset 0 or `indexBytes` bytes of entries.
std::vector<IndexEntry> ParseIndex(std::span<const uint8_t> buffer, uint32_t indexBytes) {
    std::vector<IndexEntry> entries;
    uint64_t taken = 0;
    // `taken` counts entries only, not the head. With indexBytes = 32, three slots are walked: the
    // head, which is passed over, and two entries. The buffer bound holds even when indexBytes
    // claims more than was read.
    for (size_t at = 0; at + 16 <= buffer.size() && taken < indexBytes; at += 16) {
        const std::span<const uint8_t> slot = buffer.subspan(at, 16);
        if (ReadLe32(slot, 8) == avi::kIdx1) continue;
        const IndexEntry entry{ReadLe32(slot, 0), ReadLe32(slot, 8), ReadLe32(slot, 12)};
        if (entry.offset == 0) break;
        entries.push_back(entry);
        taken += 16;
    }
    return entries;
}

// What goes into a re-encoded output after pictures still being recoded,
// in the order of the recording: a picture from the recoders, the previous
// picture again, or a chunk of sound.
struct QueuedWrite {
    // kPicture and kRepeat carry no data: the first takes its bytes from the recoder when its turn
    // comes, the second writes BackupGroup::recoded again. Only kAudio fills `pcm` and
    // `userBlock`.
    enum class Kind { kPicture, kRepeat, kAudio };
    Kind kind = Kind::kPicture;
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> userBlock;
};

}  // namespace

// One record's backup: the output being written and what goes into it.
struct CSourceBoxCtx::BackupGroup {
    explicit BackupGroup(const JobRecord& r) : record(r) {}

    // A reference, so the record has to outlive the group; the group is a local of BackupRecord
    // and does not leave it.
    const JobRecord& record;
    // One writer serves all parts of the record: OpenOutput opens it again after CloseOutput has
    // closed the part before.
    std::unique_ptr<KVAVICodec> writer;
    RecodePipeline recoder;
    // True from a successful OpenOutput until CloseOutput or DiscardOutput. BackupRecord opens an
    // output for the next recording when it is false, and DiscardOutput deletes nothing unless it
    // is true.
    bool open = false;
    std::string path;
    // Number in the output's file name, from 0; raised when an output has taken
    // kRecordingsPerOutput recordings.
    int part = 0;
    uint32_t frames = 0;  // video frames put into the output, written or queued (i)
    uint32_t framesClosed = 0;  // the frames of the output closed last
    int recordings = 0;   // recordings appended to the output (j)
    // "0040" followed by the table entry of the output's first recording, as OpenOutput lays it
    // out.
    std::array<uint8_t, 36> vendorHeader{};
    // Side data of the output's recordings, joined in order without their block heads and written
    // by CloseOutput after the movie.
    std::vector<uint8_t> gps;
    std::vector<uint8_t> gsensor;
    std::vector<uint8_t> iq;
    std::array<uint8_t, 3> sensitivity{};
    std::array<uint8_t, IQHead::kSize> iqHead{};
    std::string failure;  // what failed to be written ("cannot write PATH"), and its errno
    int failureError = 0;

    // The recording being appended.
    ChunkReadAhead readAhead;
    uint32_t framesBeforeRecording = 0;
    // Position of the last video chunk; UINT64_MAX before the first one of a recording, so that a
    // first picture is never taken for a repeat.
    uint64_t previousVideo = UINT64_MAX;
    int misaligned = 0;
    std::vector<uint8_t> recoded;    // the picture written last, re-encoded
    std::deque<QueuedWrite> queued;  // re-encoded outputs: what waits for the recoders
    std::vector<int16_t> samples;
    std::vector<uint8_t> pcm;
};

// Needs the device that CardScan opened. Everything that can refuse the job as a whole (volume,
// buffer, changed card) is tested before the first output is created; after that each record is
// backed up on its own, and a failure ends the job with the outputs already closed still listed.
bool CSourceBoxCtx::FATSaveByGroup() {
    Post(UM_JOB_START);
    {
        // Only a test that the card's volume can be opened; the reader goes out of scope before
        // the recordings are read through this object's own device.
        CStoReader volume(catalogue_);
        if (!OpenVolume(volume)) return false;
    }
    if (!EnsureWorkBuffer()) return Fail(JobCode::kOutOfMemory, "cannot allocate the job's buffer");
    ChosenEntries chosen;
    if (!FindChosenOnCard(chosen)) return false;
    for (size_t r = 0; r < task_.records.size(); ++r) {
        if (!BackupRecord(task_.records[r], chosen[r])) return false;
        // BackupRecord returns true after a stop, because it has closed its output in good order.
        // The stop is therefore noted here, also when it came during the last record.
        if (!Running()) {
            NoteStop();
            return false;
        }
    }
    return true;
}

// Appends the recordings one after another and then settles the open output in one of three ways:
// a write failure or a picture that cannot be recoded deletes it, a stop or a lost card closes it
// as a partial file, and otherwise it is closed as complete. Returns false when the job must not
// go on.
bool CSourceBoxCtx::BackupRecord(const JobRecord& record, const std::vector<DirFileEntry>& entries) {
    BackupGroup group(record);
    group.writer = task_.outputFactory
                       ? std::make_unique<KVAVICodec>(std::make_unique<DiskFileIO>(), task_.outputFactory())
                       : std::make_unique<KVAVICodec>();
    StepResult result = StepResult::kNext;
    for (const DirFileEntry& entry : entries) {
        if (!Running()) break;
        // Opened only when a recording is there to go into it. If the number of recordings is an
        // exact multiple of kRecordingsPerOutput, no empty output follows the last full one.
        if (!group.open) result = OpenOutput(group, entry);
        if (result == StepResult::kNext) result = AppendRecording(group, entry);
        if (result != StepResult::kNext) break;
    }
    if (result == StepResult::kWriteFail) {
        ReportWriteFailure(group);
        return false;
    }
    // A stop, or a card that could no longer be read, ends the open output
    // where the reading ended: a playable file of the pictures read. Any
    // other failure (a picture that cannot be recoded) leaves no output.
    const bool lost = result == StepResult::kFail && outcome_.status.code == JobCode::kSourceLost;
    if (result == StepResult::kFail && !lost) {
        DiscardOutput(group);
        return false;
    }
    // Taken before CloseOutput clears `open`. An output that was already full and closed when the
    // stop came is not open here, so it stays listed as complete.
    const bool cutShort = group.open && (!Running() || lost);
    if (group.open) {
        const StepResult closed = CloseOutput(group);
        if (closed == StepResult::kWriteFail) {
            ReportWriteFailure(group);
            return false;
        }
        if (cutShort && !outcome_.files.empty() && outcome_.files.back() == group.path) {
            // The output closed early holds only part of its recordings
            // (one cut before its first frame was not kept).
            outcome_.files.pop_back();
            outcome_.partial = BackupStopped{group.path, group.framesClosed, 0};
            // The recordings meant for this output start at part * kRecordingsPerOutput: part 0 at
            // entry 0, part 1 one full output later. The sum of their header frame counts (entry
            // bytes 28-31) tells how much is lacking.
            const size_t first = static_cast<size_t>(group.part) * kRecordingsPerOutput;
            for (size_t k = first; k < entries.size() && k < first + kRecordingsPerOutput; ++k)
                outcome_.partial.framesExpected += ReadLe32(entries[k].bytes, 28);
        }
    }
    return !lost;
}

// Takes the picture size from the output's first recording and sets up recoder, file and vendor
// header for it. The recoder comes before the file, so an encoder that cannot start leaves no file
// behind.
CSourceBoxCtx::StepResult CSourceBoxCtx::OpenOutput(BackupGroup& group, const DirFileEntry& entry) {
    const uint64_t start = RecordingStart(entry);
    if (!ReadAt(start, m_pSubBlk.data(), kSectorSize)) return DeviceError("cannot read " + entry.Name());
    const uint32_t width = ReadLe32(m_pSubBlk, 64);
    const uint32_t height = ReadLe32(m_pSubBlk, 68);
    group.path = group.record.Path() + "-" + std::to_string(group.part) + ".avi";

    const BackupMode mode = BackupModeOf(width, height, task_.channelMask);
    if (!group.recoder.Open(mode, static_cast<int>(width), static_cast<int>(height), task_.channelMask)) {
        Fail(JobCode::kOutOfMemory, "cannot start the picture encoder for " + group.path, group.path);
        return StepResult::kFail;
    }

    std::error_code ignored;
    // Asked before the open, which may create the file: after a failed open, only a file that was
    // not there before is removed.
    const bool createdFile = !std::filesystem::exists(group.path, ignored);
    const VideoFormatRecord video{kVideoFormatMjpeg, group.recoder.OutputWidth(), group.recoder.OutputHeight(), 0};
    const CodecDescriptor codec{avi::kHandlerMjpeg, avi::kHandlerMjpeg, 3};
    const AudioFormatRecord audio{3, 16160};
    if (group.writer->AVIEnc::Open(group.path, video, codec, entry.bytes[13], audio) != 0) {
        // Saved at once, because the log call and the removal below can change errno.
        const int error = errno;
        DebugPrint("CSourceBoxCtx: AVIFileOpen %s Failed \n", group.path.c_str());
        if (createdFile) std::filesystem::remove(group.path, ignored);
        if (IsDiskFull(error)) return WriteFailed(group, error);
        outcome_.status = OutputFailure("cannot create " + group.path, group.path, error);
        return StepResult::kFail;
    }

    std::memcpy(group.vendorHeader.data(), "0040", 4);
    std::copy(entry.bytes.begin(), entry.bytes.end(), group.vendorHeader.begin() + 4);
    // Byte 12 of the entry holds its number in the card's table (FillEntryFromHeader puts it
    // there), which means nothing in a file on the disk.
    group.vendorHeader[4 + 12] = 0;
    // One camera cut out of a two-camera picture is a picture of its own
    // size: its format code, not the two-camera code that files are not
    // listed with.
    if (group.recoder.Mode() == BackupMode::kChannelCrop)
        group.vendorHeader[4 + 11] = PictureFormatOf(static_cast<uint32_t>(group.recoder.OutputWidth()),
                                                     static_cast<uint32_t>(group.recoder.OutputHeight()));
    // CloseOutput does not clear these when it drops an output without a frame; without this, side
    // data of the dropped recordings would go into the next file.
    group.gps.clear();
    group.gsensor.clear();
    group.iq.clear();
    group.frames = 0;
    group.recordings = 0;
    group.open = true;
    return StepResult::kNext;
}

// Reads one block in two steps: the first sector gives the length, then the whole block is read
// and its head cut off. An empty, unreadable or oversized block is left out and the recording is
// still copied.
void CSourceBoxCtx::MergeSideBlock(BackupGroup& group, uint64_t recordingStart, SideBlockKind kind) {
    const SideBlockFormat& format = SideBlockFormatOf(kind);
    std::vector<uint8_t>& merged = kind == SideBlockKind::kGps       ? group.gps
                                   : kind == SideBlockKind::kGSensor ? group.gsensor
                                                                     : group.iq;
    const uint64_t position = recordingStart + format.slotOffset;
    // A side block that cannot be read is left out; a card that is gone
    // fails the recording's own reads that follow.
    Sector first{};
    if (!ReadAt(position, first.data(), kSectorSize)) return;
    const uint32_t length = SideBlockLength(first, kind);
    if (length < 1) return;
    const uint64_t readBytes = SideBlockReadBytes(length, kind);
    // Checked before the buffer is allocated, so a damaged length can neither ask for a huge
    // buffer nor read into the next slot.
    if (format.slotOffset + readBytes > kSlotBytes) {
        DebugPrint("FATSaveByGroup - side block of %u bytes runs past the slot\n", length);
        return;
    }
    std::vector<uint8_t> block(readBytes);
    if (!ReadAt(position, block.data(), static_cast<uint32_t>(readBytes))) return;
    const std::span<uint8_t> data = std::span<uint8_t>(block).subspan(format.headerSize, length);
    // Frame numbers in a block count from its own recording. When the output already holds 1800
    // frames, the block is shifted by 1800 so that its data stays with the right pictures; the
    // first recording needs no shift.
    if (group.frames > 0) ShiftFrameNumbers(data, kind, static_cast<uint16_t>(group.frames));
    merged.insert(merged.end(), data.begin(), data.end());
}

// Appends one recording: side data, then header and index, then the chunks in index order. A
// recording whose index is unusable adds no frames but still counts towards kRecordingsPerOutput.
// kEndGroup ends the record without an error, and BackupRecord then closes what has been written.
CSourceBoxCtx::StepResult CSourceBoxCtx::AppendRecording(BackupGroup& group, const DirFileEntry& entry) {
    DebugPrint("FATSaveByGroup - Check AVI ... \n");
    const uint64_t start = RecordingStart(entry);
    // Has to come before the chunks: the shift uses group.frames, which must still be the count of
    // the recordings before this one.
    MergeSideBlock(group, start, SideBlockKind::kGps);
    MergeSideBlock(group, start, SideBlockKind::kGSensor);
    MergeSideBlock(group, start, SideBlockKind::kIQ);
    // The output has one sensitivity and one IQ head. They are taken again for each recording
    // until one has given a frame, so they belong to the first recording that really contributes
    // pictures.
    if (group.frames == 0) {
        Sector sector{};
        if (ReadAt(start, sector.data(), kSectorSize)) std::copy_n(sector.begin() + 317, 3, group.sensitivity.begin());
        if (ReadAt(start + SideBlockFormatOf(SideBlockKind::kIQ).slotOffset, sector.data(), kSectorSize))
            std::copy_n(sector.begin(), IQHead::kSize, group.iqHead.begin());
    }

    const std::string name = entry.Name();
    if (!ReadAt(start, m_pSubBlk.data(), kSectorSize)) return DeviceError("cannot read " + name);
    if (std::memcmp(m_pSubBlk.data(), "RIFF", 4) != 0) {
        DebugPrint("AVITAG!=AVI_HEADER_TAG");
        return StepResult::kEndGroup;
    }
    const uint32_t movieListLength = ReadLe32(m_pSubBlk, 504);
    const uint64_t indexSector = start + movieListLength + kIndexSectorBias;
    std::vector<IndexEntry> entries;
    // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap round and pass.
    // When the test fails, `entries` stays empty and the loops below do nothing.
    if (movieListLength + kIndexSectorBias + kSectorSize > kSlotBytes) {
        DebugPrint("FATSaveByGroup - movie list of %u bytes runs past the slot\n", movieListLength);
    } else {
        if (!ReadAt(indexSector, m_pSubBlk.data(), kSectorSize)) return DeviceError("cannot read the index of " + name);
        const uint32_t indexBytes = ReadLe32(m_pSubBlk, 12);
        DebugPrint("FATSaveByGroup - Index Count %d ... \n", static_cast<int>(indexBytes / 16));
        // One sector more than the whole sectors in indexBytes, which leaves room for the 16-byte
        // head as well: 496 bytes of entries and the head fill exactly 512, and 512 bytes of
        // entries get 1024.
        const uint64_t bufferBytes = (uint64_t{indexBytes} / kSectorSize + 1) * kSectorSize;
        if (movieListLength + kIndexSectorBias + bufferBytes > kSlotBytes) {
            DebugPrint("FATSaveByGroup - index of %u bytes runs past the slot\n", indexBytes);
        } else {
            std::vector<uint8_t> m_paviindx;
            try {
                m_paviindx.resize(bufferBytes);
            } catch (const std::bad_alloc&) {
                Fail(JobCode::kOutOfMemory, "cannot allocate the index of " + name);
                return StepResult::kFail;
            }
            if (!ReadAt(indexSector, m_paviindx.data(), static_cast<uint32_t>(bufferBytes)))
                return DeviceError("cannot read the index of " + name);
            entries = ParseIndex(m_paviindx, indexBytes);
        }
    }
    if (!Running()) return StepResult::kEndGroup;

    group.framesBeforeRecording = group.frames;
    group.previousVideo = UINT64_MAX;
    group.misaligned = 0;
    // The end of the furthest read that an entry asks for. Entries need not be in order of
    // position, so all of them are looked at; the cap at the slot's end keeps a damaged entry from
    // stretching the read-ahead into the next recording.
    uint64_t chunksEnd = start;
    for (const IndexEntry& index : entries)
        chunksEnd = std::max(chunksEnd, start + kMovieTagOffset + index.offset + ChunkReadBytes(index.size));
    group.readAhead.Start(std::min(chunksEnd, start + kSlotBytes));
    for (const IndexEntry& index : entries) {
        if (!Running()) break;
        const StepResult result = CopyChunk(group, entry, start + kMovieTagOffset + index.offset, index.size);
        // Ends this recording only: what is queued is still written below, and the next recording
        // follows.
        if (result == StepResult::kEndRecording) break;
        if (result != StepResult::kNext) return result;
    }
    // The recording's last pictures, before the next one's side data takes
    // the output's frame count; after a stop, the chunks read before it (as
    // each chunk read is written when the pictures are recoded one by one).
    if (const StepResult written = WriteQueued(group, true); written != StepResult::kNext) return written;

    // CloseOutput clears `open`, so BackupRecord opens the next part when another recording
    // follows. The frame count has to start at zero with it, as side data and timing are reckoned
    // from it.
    if (++group.recordings == kRecordingsPerOutput) {
        const StepResult closed = CloseOutput(group);
        if (closed != StepResult::kNext) return closed;
        ++group.part;
        group.frames = 0;
    }
    if (!Running()) return StepResult::kEndGroup;
    return StepResult::kNext;
}

// Reads one chunk, checks it and passes it on. Damage confined to one entry is passed over with
// kNext, damage that casts doubt on the rest ends the recording, and only a failed read or write
// ends the record. In kCopy mode data goes straight to the writer; otherwise it passes through
// group.queued to keep sound and pictures in order.
CSourceBoxCtx::StepResult CSourceBoxCtx::CopyChunk(BackupGroup& group, const DirFileEntry& entry, uint64_t position,
                                                   uint32_t size) {
    if (position % kSectorSize != 0) {
        // Tested before the count is raised: the first six unaligned entries of a recording are
        // passed over, and the seventh ends it.
        if (group.misaligned > kMisalignedEntriesTolerated) {
            DebugPrint("FATSaveByGroup - offset_error > 5\n");
            return StepResult::kEndRecording;
        }
        ++group.misaligned;
        DebugPrint("FATSaveByGroup - offset_sectbl%%512!=0 \n");
        return StepResult::kNext;
    }
    // The two extra sectors cover the 8-byte head, the payload and what follows it. For 16000
    // bytes, 33 sectors (16896 bytes) are read, which leaves 888 bytes after the payload for a
    // user block.
    const uint64_t readBytes = ChunkReadBytes(size);
    if (position - RecordingStart(entry) + readBytes > kSlotBytes) {
        DebugPrint("FATSaveByGroup -data error index %d \n", static_cast<int>(group.frames));
        return StepResult::kNext;
    }
    std::span<const uint8_t> chunk;
    if (readBytes <= kWorkBufferBytes) chunk = group.readAhead.Bytes(*this, position, static_cast<uint32_t>(readBytes));
    if (chunk.empty()) {
        // Without the window, the chunk alone, with its own failures.
        if (readBytes > kWorkBufferBytes) {
            // A chunk larger than a whole picture can be is damage, not a
            // lost card: the recording ends there.
            DebugPrint("FATSaveByGroup - sectorcount size > m_pSubBlk\n");
            return StepResult::kEndRecording;
        }
        if (!ReadAt(position, m_pSubBlk.data(), static_cast<uint32_t>(readBytes)))
            return DeviceError("cannot read " + entry.Name());
        chunk = std::span<const uint8_t>(m_pSubBlk.data(), readBytes);
    }
    // A stop that came during the read drops this chunk; those queued before it are still written
    // by AppendRecording.
    if (!Running()) return StepResult::kEndRecording;

    const uint32_t id = ReadLe32(chunk, 0);
    const uint32_t length = ReadLe32(chunk, 4);
    // The chunk's own length is checked against the bytes really read, not against the index. At
    // least two sectors are read, so the subtraction cannot go below zero.
    if ((id != avi::kCompressedVideoChunk && id != avi::kAudioChunk) || length > readBytes - 8) {
        DebugPrint("FATSaveByGroup -data error index %d \n", static_cast<int>(group.frames));
        return StepResult::kNext;
    }
    const std::span<const uint8_t> payload = chunk.subspan(8, length);

    if (id == avi::kCompressedVideoChunk) {
        // A chunk the index names twice in a row is written again (re-encoded
        // pictures: the previous encoding), so that every reader shows it again.
        const bool repeated = position == group.previousVideo;
        // Set by video chunks only, so a chunk of sound between two entries for the same picture
        // does not hide the repeat.
        group.previousVideo = position;
        if (group.recoder.Mode() == BackupMode::kCopy) {
            if (group.writer->WriteVideo(payload) != 0) return WriteFailed(group, errno);
        } else if (repeated) {
            // Queued rather than written now, because the picture it repeats may still be in the
            // recoders.
            group.queued.push_back({QueuedWrite::Kind::kRepeat, {}, {}});
        } else {
            // A recorded rate of 0 would divide by zero below. At 25 frames a second, frame 60 of
            // the recording is stamped two seconds after its start.
            const uint32_t fps = entry.bytes[13] == 0 ? 1 : entry.bytes[13];
            const int64_t stamp = StartSeconds(entry) + (group.frames - group.framesBeforeRecording) / fps;
            group.recoder.Submit(payload, stamp, group.frames, kWorkBufferBytes - 8);
            group.queued.push_back({QueuedWrite::Kind::kPicture, {}, {}});
        }
        ++group.frames;
        if (repeated)
            DebugPrint("FATSaveByGroup - WriteDummyVideo at frame index %d\n", static_cast<int>(group.frames));
        return WriteQueued(group, false);
    }

    group.samples.assign(ImaAdpcmSampleCount(length), 0);
    const size_t decoded = DecodeImaAdpcm(payload, group.samples);
    // The output gets a full second for each sound chunk. One that does not decode to exactly
    // 16160 samples is written as silence of the same length, which keeps the later sound in step
    // with the pictures.
    group.pcm.assign(kPcmChunkBytes, 0);
    if (decoded * 2 == kPcmChunkBytes) {
        for (size_t k = 0; k < decoded; ++k) {
            // Written low byte first whatever the host's byte order: sample -2 is 0xFFFE and
            // becomes FE FF.
            const auto sample = static_cast<uint16_t>(group.samples[k]);
            group.pcm[2 * k] = static_cast<uint8_t>(sample & 0xFF);
            group.pcm[2 * k + 1] = static_cast<uint8_t>(sample >> 8);
        }
    } else {
        DebugPrint("FATSaveByGroup -audio size != 16160 at frame index %d \n", static_cast<int>(group.frames));
    }
    std::span<const uint8_t> userBlock;
    // A user block directly follows the payload: four bytes of tag, two of length, then the data.
    // One with a bad length is left out and the sound is written without it; a good one is passed
    // on with its six leading bytes.
    const uint64_t blockAt = 8 + uint64_t{length};
    if (blockAt + 6 <= readBytes && ReadLe32(chunk, blockAt) == avi::kUserBlockTag) {
        const uint32_t blockLength = ReadLe16(chunk, blockAt + 4);
        if (blockLength >= 1 && blockLength <= kMaxUserBlockLength && blockAt + 6 + blockLength <= readBytes)
            userBlock = chunk.subspan(blockAt, blockLength + 6);
    }
    if (group.recoder.Mode() == BackupMode::kCopy) return WriteAudio(group, group.pcm, userBlock);
    // Copies, because the chunk's buffer and group.pcm are used again for the next chunk while
    // this entry waits.
    group.queued.push_back(
        {QueuedWrite::Kind::kAudio, group.pcm, std::vector<uint8_t>(userBlock.begin(), userBlock.end())});
    return WriteQueued(group, false);
}

// Posts one UM_JOB_STEP for each sound chunk written. Pictures post none, so the progress shown
// advances by seconds of recording.
CSourceBoxCtx::StepResult CSourceBoxCtx::WriteAudio(BackupGroup& group, std::span<const uint8_t> pcm,
                                                    std::span<const uint8_t> userBlock) {
    if (group.writer->WriteAudio(pcm, userBlock) != 0) return WriteFailed(group, errno);
    Post(UM_JOB_STEP);
    return StepResult::kNext;
}

// Writes from the front of the queue until it meets a picture that is not ready, so later sound
// waits behind it. With `all`, or when the recoder is full, the oldest picture is taken even if it
// is not ready; that empties the queue at the end of a recording and bounds it in between.
CSourceBoxCtx::StepResult CSourceBoxCtx::WriteQueued(BackupGroup& group, bool all) {
    while (!group.queued.empty()) {
        // Refers into the queue, so the entry is popped only after its data has been written.
        const QueuedWrite& next = group.queued.front();
        if (next.kind == QueuedWrite::Kind::kAudio) {
            if (const StepResult written = WriteAudio(group, next.pcm, next.userBlock); written != StepResult::kNext)
                return written;
            group.queued.pop_front();
            continue;
        }
        if (next.kind == QueuedWrite::Kind::kPicture) {
            if (!all && !group.recoder.Full() && !group.recoder.OldestReady()) break;
            // Stays in group.recoded after the write, where a following kRepeat finds it.
            const FrameRecoder::Result recoded = group.recoder.TakeOldest(group.recoded);
            if (recoded != FrameRecoder::Result::kOk) {
                const bool decode = recoded == FrameRecoder::Result::kDecodeFailed;
                Fail(JobCode::kOutputFailed,
                     std::string(decode ? "cannot decode a picture for " : "cannot encode a picture for ") +
                         group.path,
                     group.path);
                return StepResult::kFail;
            }
        }
        if (group.writer->WriteVideo(group.recoded) != 0) return WriteFailed(group, errno);
        group.queued.pop_front();
    }
    return StepResult::kNext;
}

// Finishes the movie first, then adds the side data that is present, and the vendor header last.
// `written` stops the chain at the first failure, so that errno still belongs to it.
CSourceBoxCtx::StepResult CSourceBoxCtx::CloseOutput(BackupGroup& group) {
    KVAVICodec& writer = *group.writer;
    if (group.frames == 0) {
        // Recordings without a readable index (power lost while recording)
        // give no frame: a file without a picture is no backup of them.
        DebugPrint("FATSaveByGroup - no frame for %s, the file is not kept\n", group.path.c_str());
        writer.AVIEnc::Close();
        group.open = false;
        std::error_code ignored;
        std::filesystem::remove(group.path, ignored);
        return StepResult::kNext;
    }
    bool written = writer.Finish() == 0;
    if (written && !group.gps.empty()) written = writer.WriteGPS(group.gps) == 0;
    if (written && !group.gsensor.empty()) {
        GSensorHead head;
        head.length = static_cast<uint32_t>(group.gsensor.size());
        head.sensitivity = group.sensitivity;
        written = writer.WriteGSensor(head, group.gsensor) == 0;
    }
    if (written && !group.iq.empty())
        written = writer.WriteIQ(IQHead::Decode(group.iqHead).value_or(IQHead{}), group.iq) == 0;
    if (written) {
        std::optional<VendorHeader> header = VendorHeader::Decode(group.vendorHeader);
        // The header began as a copy of the first recording's entry; the count must cover all
        // recordings in the output.
        header->totalFrames = group.frames;
        written = writer.WriteHeader(*header) == 0;
    }
    // `open` is still true here, so ReportWriteFailure finds the unfinished file and removes it.
    if (!written) return WriteFailed(group, errno);
    writer.AVIEnc::Close();
    group.open = false;
    group.framesClosed = group.frames;
    outcome_.files.push_back(group.path);
    group.gps.clear();
    group.gsensor.clear();
    group.iq.clear();
    return StepResult::kNext;
}

void CSourceBoxCtx::DiscardOutput(BackupGroup& group) {
    if (!group.open) return;
    group.writer->AVIEnc::Close();
    group.open = false;
    std::error_code ignored;
    std::filesystem::remove(group.path, ignored);
}

// Ends a kWriteFail from any step. It uses the path text and errno kept by WriteFailed, since
// closing and removing the file may have changed errno since.
void CSourceBoxCtx::ReportWriteFailure(BackupGroup& group) {
    DiscardOutput(group);
    outcome_.status = OutputFailure(group.failure, group.path, group.failureError);
    DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! (%s)\n",
               outcome_.status.Describe().c_str());
}

// Only notes the failure and leaves the output open; BackupRecord passes it to ReportWriteFailure.
CSourceBoxCtx::StepResult CSourceBoxCtx::WriteFailed(BackupGroup& group, int error) {
    group.failure = "cannot write " + group.path;
    group.failureError = error;
    return StepResult::kWriteFail;
}

// CardLost sets kSourceLost, and by that code BackupRecord tells a lost card, whose output is
// kept, from the other kFail results, whose output is deleted.
CSourceBoxCtx::StepResult CSourceBoxCtx::DeviceError(const std::string& what) {
    CardLost(what);
    return StepResult::kFail;
}
