/*
 * Runs pictures through a pool of recoder threads and returns the results in submission order. All
 * jobs sit in one deque that started_ divides: those before it are running or done, those behind
 * it wait for a worker. Work claims the job at that boundary and recodes it without the lock,
 * while TakeOldest waits until the front job is done, whichever finished first. Buffers of taken
 * jobs return through spare_ to Submit.
 */
#include "SourceCtx/RecodePipeline.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

RecodePipeline::~RecodePipeline() { Shutdown(); }

int RecodePipeline::DefaultWorkers() {
    if (const char* forced = std::getenv("ORB_RECODE_WORKERS")) {
        int count = 0;
        const char* end = forced + std::strlen(forced);
        const auto [at, error] = std::from_chars(forced, end, count);
        // The whole text must be a number in range: "8x", "0" and "65" all fall back to the core
        // count.
        if (error == std::errc{} && at == end && count >= 1 && count <= kMaxWorkers) return count;
    }
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned{kMaxWorkers}));
}

bool RecodePipeline::Open(BackupMode mode, int width, int height, int channelMask, int workers) {
    // The workers hold references to the recoders, so they must be joined before recoders_ is
    // cleared.
    Shutdown();
    recoders_.clear();
    if (workers < 1) workers = DefaultWorkers();
    if (mode == BackupMode::kCopy) workers = 1;
    for (int k = 0; k < workers; ++k) {
        recoders_.push_back(std::make_unique<FrameRecoder>());
        if (!recoders_.back()->Open(mode, width, height, channelMask)) {
            recoders_.clear();
            return false;
        }
    }
    // With no worker a submitted picture would never finish, so in this mode only the recoder's
    // mode and output size are of use.
    if (mode == BackupMode::kCopy) return true;
    // Threads start only after every recoder has opened, so a failed Open has none to join.
    shutdown_ = false;
    for (const std::unique_ptr<FrameRecoder>& recoder : recoders_)
        threads_.emplace_back([this, &worker = *recoder] { Work(worker); });
    return true;
}

void RecodePipeline::Shutdown() {
    Drop();
    {
        const std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void RecodePipeline::Submit(std::span<const uint8_t> jpeg, int64_t stampSeconds, int64_t frameNumber, size_t capacity) {
    {
        const std::lock_guard lock(mutex_);
        Job& job = jobs_.emplace_back();
        // Each taken job gives back two buffers, one for the picture and one for its encoding, so
        // their memory is reused.
        if (!spare_.empty()) {
            job.jpeg = std::move(spare_.back());
            spare_.pop_back();
        }
        if (!spare_.empty()) {
            job.encoded = std::move(spare_.back());
            spare_.pop_back();
        }
        job.jpeg.assign(jpeg.begin(), jpeg.end());
        job.stampSeconds = stampSeconds;
        job.frameNumber = frameNumber;
        job.capacity = capacity;
    }
    queued_.notify_one();
}

bool RecodePipeline::Full() const {
    const std::lock_guard lock(mutex_);
    // Four workers make the limit 12; without threads it is 3.
    return jobs_.size() >= std::max<size_t>(threads_.size(), 1) * kPicturesPerWorker;
}

bool RecodePipeline::OldestReady() const {
    const std::lock_guard lock(mutex_);
    return !jobs_.empty() && jobs_.front().done;
}

FrameRecoder::Result RecodePipeline::TakeOldest(std::vector<uint8_t>& out) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() || jobs_.front().done; });
    // Without a job there is nothing to wait for, so this reports a failure instead of blocking
    // forever.
    if (jobs_.empty()) return FrameRecoder::Result::kEncodeFailed;
    Job& job = jobs_.front();
    const FrameRecoder::Result result = job.result;
    out.swap(job.encoded);
    spare_.push_back(std::move(job.jpeg));
    spare_.push_back(std::move(job.encoded));
    jobs_.pop_front();
    // The job taken was among the started ones, so the boundary moves down with the front.
    --started_;
    return result;
}

void RecodePipeline::Drop() {
    std::unique_lock lock(mutex_);
    jobs_.resize(started_);  // those not started go at once
    done_.wait(lock,
               [this] { return std::all_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.done; }); });
    jobs_.clear();
    started_ = 0;
}

void RecodePipeline::Work(FrameRecoder& recoder) {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return shutdown_ || started_ < jobs_.size(); });
        if (shutdown_) return;
        // The reference stays valid without the lock: adding at the back or removing other jobs at
        // either end does not move this element, and it is not removed before done is set.
        Job& job = jobs_[started_++];
        lock.unlock();
        const FrameRecoder::Result result =
            recoder.Recode(job.jpeg, job.stampSeconds, job.frameNumber, job.capacity, job.encoded);
        lock.lock();
        job.result = result;
        job.done = true;
        done_.notify_all();
    }
}
