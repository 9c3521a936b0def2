// Fixtures of the front-end tests: a scratch folder, a message target that
// records what it receives, the number of threads of the process, and a
// small simulator card with its own catalogue.
#pragma once

#include "support/ScratchDir.h"

#include "app/MessageTarget.h"
#include "storage/platform/DeviceCatalogue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace frontend_test {

using orb_test::ScratchDir;

struct Message {
    uint32_t number = 0;
    int64_t value = 0;
};

// Keeps every message in order. `onMessage`
// (optional, set before messages arrive) runs on the sender's thread after
// each message was recorded.
class MessageLog final : public MessageTarget {
public:
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override;

    std::vector<Message> Messages() const;
    // Waits (at most `limit`) until `done` holds for the messages so far.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool WaitForMessage(uint32_t number, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    void Clear();

    std::function<void(uint32_t)> onMessage;

private:
    void Add(Message message);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
};

int CountOf(const std::vector<Message>& messages, uint32_t number);

// Threads of this process now (/proc/self/task).
int ThreadCount();

// Polls `condition` every few milliseconds until it holds (at most `limit`).
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs a program (no shell) and gives its exit code (−1 when it could not
// run) and standard output.
struct ProgramResult {
    int exitCode = -1;
    std::string out;
};
ProgramResult RunProgram(const std::vector<std::string>& arguments);

// The video frames ffprobe counts in an AVI file; -1 when it cannot read it.
int FfprobeFrameCount(const std::string& path);

// A fake system tree (no block devices, nothing mounted) for a catalogue
// that only knows the images registered in it.
SystemPaths EmptySystem(const ScratchDir& dir);

}  // namespace frontend_test
