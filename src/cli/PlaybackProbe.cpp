#include "cli/PlaybackProbe.h"

#include "base/ProcessClock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kChunkMs = 1000.0;  // one chunk is one second of sound
constexpr size_t kRecentChunks = 8;  // more than the sound queued ahead
constexpr auto kStopPoll = std::chrono::milliseconds(20);

}  // namespace

void PlaybackRecord::Begin(std::vector<ListedRecording> list, int firstIndex) {
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
    finished_.clear();
    playing_ = Playing{};
    playing_.result.index = firstIndex;
    pendingFrame_.reset();
    presented_ = chunks_ = 0;
    switched_ = chunkSequence_ = 0;
    recentChunks_.clear();
    driftsMs_.clear();
    ended_ = frozen_ = sourceLost_ = false;
}

void PlaybackRecord::Freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
}

void PlaybackRecord::CloseRecording(const Playing& playing, bool reachedEnd, std::vector<RecordingResult>& into) const {
    RecordingResult result = playing.result;
    if (!playing.seen.empty()) {
        result.firstFrame = *playing.seen.begin();
        result.lastFrame = *playing.seen.rbegin();
    } else if (!reachedEnd) {
        return;
    }
    const size_t index = static_cast<size_t>(result.index);
    if (reachedEnd && index < list_.size() && list_[index].frames > 0) {
        const uint32_t frames = list_[index].frames;
        result.dropped += playing.seen.empty() ? frames : frames - 1 - std::min(result.lastFrame, frames - 1);
    }
    into.push_back(result);
}

void PlaybackRecord::OnRecording(int index) {
    std::lock_guard lock(mutex_);
    if (frozen_ || ended_ || index == playing_.result.index) return;
    CloseRecording(playing_, true, finished_);
    playing_ = Playing{};
    playing_.result.index = index;
    pendingFrame_.reset();
    ++switched_;
}

void PlaybackRecord::OnPosition(uint32_t frame) {
    std::lock_guard lock(mutex_);
    pendingFrame_ = frame;
}

void PlaybackRecord::OnPresented() {
    const auto now = Clock::now();
    const std::optional<HeardSound> heard = sound_ != nullptr ? sound_->SoundingTime() : std::nullopt;
    std::lock_guard lock(mutex_);
    if (presented_++ == 0) firstPictureMs_ = MillisecondsSinceProcessStart();
    if (!pendingFrame_) return;
    const uint32_t frame = *pendingFrame_;
    pendingFrame_.reset();
    if (frozen_ || ended_) return;
    FrameShown(frame, now, heard);
}

void PlaybackRecord::FrameShown(uint32_t frame, Clock::time_point at, std::optional<HeardSound> heard) {
    RecordingResult& result = playing_.result;
    if (!playing_.seen.insert(frame).second) {
        ++result.repeated;
    } else {
        ++result.framesShown;
        if (!playing_.previous) {
            result.dropped += frame;
        } else if (frame < *playing_.previous) {
            ++result.outOfOrder;
        } else {
            result.dropped += frame - *playing_.previous - 1;
        }
    }
    playing_.previous = frame;
    MeasureDrift(frame, at, heard);
}

void PlaybackRecord::MeasureDrift(uint32_t frame, Clock::time_point at, std::optional<HeardSound> heard) {
    const size_t index = static_cast<size_t>(playing_.result.index);
    if (index >= list_.size() || list_[index].fps <= 0) return;
    const double frameMs = frame * 1000.0 / list_[index].fps;
    if (heard) {
        for (const Chunk& chunk : recentChunks_) {
            if (chunk.readPass != heard->readPass) continue;
            // Sound of another recording than the picture's is no measure.
            if (chunk.sequence == switched_) driftsMs_.push_back(std::fabs(frameMs - heard->time / 1e6));
            return;
        }
    }
    // The chunk sounding at `at`: the latest one that has started by then.
    for (auto chunk = recentChunks_.rbegin(); chunk != recentChunks_.rend(); ++chunk) {
        if (chunk->soundsAt > at) continue;
        const double intoChunkMs = std::chrono::duration<double, std::milli>(at - chunk->soundsAt).count();
        if (chunk->sequence != switched_ || intoChunkMs > kChunkMs) return;  // no sound of this recording now
        driftsMs_.push_back(std::fabs(frameMs - (chunk->timestampNs / 1e6 + intoChunkMs)));
        return;
    }
}

void PlaybackRecord::OnAudioChunk(int64_t timestampNs, uint32_t readPass, int latencyMs, Clock::time_point queued) {
    std::lock_guard lock(mutex_);
    if (frozen_ || ended_) return;
    ++chunks_;
    if (!recentChunks_.empty() && timestampNs <= recentChunks_.back().timestampNs) ++chunkSequence_;
    recentChunks_.push_back({chunkSequence_, timestampNs, readPass, queued + std::chrono::milliseconds(latencyMs)});
    if (recentChunks_.size() > kRecentChunks) recentChunks_.pop_front();
}

void PlaybackRecord::OnEnd() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void PlaybackRecord::OnSourceLost() {
    std::lock_guard lock(mutex_);
    sourceLost_ = true;
    changed_.notify_all();
}

void PlaybackRecord::WaitForEnd(std::optional<Clock::time_point> deadline, const std::function<bool()>& stopRequested) {
    std::unique_lock lock(mutex_);
    auto over = [&] { return ended_ || sourceLost_ || stopRequested(); };
    while (!over()) {
        const auto poll = Clock::now() + kStopPoll;
        if (deadline && *deadline <= poll) {
            changed_.wait_until(lock, *deadline, over);
            return;
        }
        changed_.wait_until(lock, poll, over);
    }
}

PlaybackRecord::Result PlaybackRecord::Snapshot() const {
    std::lock_guard lock(mutex_);
    Result result;
    result.recordings = finished_;
    CloseRecording(playing_, ended_, result.recordings);
    result.framesPresented = presented_;
    result.firstPictureMs = firstPictureMs_;
    result.audioChunksPlayed = chunks_;
    result.recordingsSwitched = switched_;
    if (!driftsMs_.empty()) {
        std::vector<double> sorted = driftsMs_;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        result.maxDriftMs = sorted.back();
        result.medianDriftMs = n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        result.p99DriftMs = sorted[(99 * n + 99) / 100 - 1];
    }
    result.ended = ended_;
    result.sourceLost = sourceLost_;
    return result;
}

void PlaybackMessages::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload>) {
    switch (message) {
    case UM_PLAY_NEXT:
        record_.OnRecording(static_cast<int>(value));
        break;
    case UM_PLAY_POS:
        if (value >= 0) record_.OnPosition(static_cast<uint32_t>(value));
        break;
    case UM_PLAY_END:
        record_.OnEnd();
        break;
    case UM_SOURCE_LOST:
        record_.OnSourceLost();
        break;
    default:
        break;
    }
}

int ProbedAudioOutput::Play(const AudioFrameRecord& chunk, int& latencyMs) {
    const auto queued = PlaybackRecord::Clock::now();
    const int result = AudioOutput::Play(chunk, latencyMs);
    if (result == 0 && chunk.data != nullptr && chunk.size > 0 && chunk.kind == kAudioKindImaAdpcm)
        record_.OnAudioChunk(chunk.timestamp, chunk.readPass, latencyMs, queued);
    return result;
}
