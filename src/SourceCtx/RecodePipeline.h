// RecodePipeline: a backup's pictures re-encoded on every core, handed back
// in the order they were put in.
//
// Every MJPEG picture is decoded and encoded on its own, so N workers, each
// with a FrameRecoder of its own, make the same bytes as one recoder taking
// the pictures one after the other. The caller submits pictures (the bytes
// are copied, so its buffer may change at once), takes the results oldest
// first and keeps whatever else goes between them (sound, a picture written
// twice) in its place itself.
//
// At most kPicturesPerWorker pictures per worker wait or run at a time
// (Full()): a caller takes the oldest before it submits more, which keeps
// the memory small. The destructor (and Open) forgets what has not been
// taken (a backup that failed), waits for the pictures being recoded and
// joins the workers, so no thread outlives the pipeline. One thread opens,
// submits and takes.
//
// Workers: one per core (std::thread::hardware_concurrency(), at least 1)
// unless a count is given; the environment variable ORB_RECODE_WORKERS
// (1 to 64) overrides the automatic count, to compare one worker with many.
#pragma once

#include "SourceCtx/FrameRecoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class RecodePipeline {
public:
    static constexpr int kPicturesPerWorker = 3;
    static constexpr int kMaxWorkers = 64;

    RecodePipeline() = default;
    RecodePipeline(const RecodePipeline&) = delete;
    RecodePipeline& operator=(const RecodePipeline&) = delete;
    ~RecodePipeline();

    // The automatic worker count (see above).
    static int DefaultWorkers();

    // Opens `workers` recoders (DefaultWorkers() when 0) for pictures of
    // width x height in `mode` and starts their threads; false after the
    // failing recoder's trace, with no thread running. kCopy starts no
    // thread. Any earlier pipeline is dropped first.
    bool Open(BackupMode mode, int width, int height, int channelMask, int workers = 0);

    BackupMode Mode() const { return recoders_.empty() ? BackupMode::kCopy : recoders_.front()->Mode(); }
    int OutputWidth() const { return recoders_.empty() ? 0 : recoders_.front()->OutputWidth(); }
    int OutputHeight() const { return recoders_.empty() ? 0 : recoders_.front()->OutputHeight(); }
    int Workers() const { return static_cast<int>(threads_.size()); }

    // Queues one picture (see FrameRecoder::Recode for the arguments). Only
    // while not Full().
    void Submit(std::span<const uint8_t> jpeg, int64_t stampSeconds, int64_t frameNumber, size_t capacity);
    bool Full() const;
    // True when the oldest picture not taken is recoded.
    bool OldestReady() const;
    // Waits for the oldest picture not taken and swaps its encoding into
    // `out`. Only while a picture is submitted and not taken.
    FrameRecoder::Result TakeOldest(std::vector<uint8_t>& out);

private:
    struct Job {
        std::vector<uint8_t> jpeg;
        int64_t stampSeconds = 0;
        int64_t frameNumber = 0;
        size_t capacity = 0;
        std::vector<uint8_t> encoded;
        FrameRecoder::Result result = FrameRecoder::Result::kOk;
        bool done = false;
    };

    void Work(FrameRecoder& recoder);
    // Forgets every picture not taken, waiting for those being recoded.
    void Drop();
    // Drop, then ends and joins the workers.
    void Shutdown();

    std::vector<std::unique_ptr<FrameRecoder>> recoders_;  // one per worker
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable queued_;  // a job to start, or the shutdown
    std::condition_variable done_;    // a job finished
    // Jobs not taken, oldest first; a deque keeps a running job in place
    // while others are added and taken.
    std::deque<Job> jobs_;
    size_t started_ = 0;  // jobs_[0, started_) are running or done
    bool shutdown_ = false;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of taken jobs, reused
};
