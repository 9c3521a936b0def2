/*
 * Gives tests ways to observe work done on other threads and in other processes. Senders append to
 * a message log under its mutex and wake waiting tests, while conditions without a signal are
 * polled against a steady clock deadline. Child programs are spawned with their output piped back,
 * which is also how the frame count is obtained from ffprobe.
 */
#include "FrontendTestSupport.h"

#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace frontend_test {

// The payload is not recorded; it is destroyed when the call ends.
void MessageLog::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload>) { Add({message, value}); }

void MessageLog::Add(Message message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    // The lock is released first, so onMessage may call Messages() or Clear() without deadlocking.
    changed_.notify_all();
    if (onMessage) onMessage(message.number);
}

std::vector<Message> MessageLog::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool MessageLog::WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                         std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // `done` runs with mutex_ held and must not call back into this log. It is tested before
    // waiting, so messages already recorded count.
    return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

bool MessageLog::WaitForMessage(uint32_t number, std::chrono::milliseconds limit) const {
    return WaitFor([number](const std::vector<Message>& messages) { return CountOf(messages, number) > 0; }, limit);
}

void MessageLog::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

int CountOf(const std::vector<Message>& messages, uint32_t number) {
    int count = 0;
    for (const Message& message : messages) count += message.number == number ? 1 : 0;
    return count;
}

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ProgramResult RunProgram(const std::vector<std::string>& arguments) {
    ProgramResult result;
    int pipeEnds[2];
    // Close-on-exec keeps the child from inheriting the original pipe ends; its dup2 copy on
    // stdout stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which must hold at least the program name.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this end stays open, read() would never report end of file.
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got = 0;
    // Output is drained before waitpid, because a child facing a full pipe would block and never
    // exit.
    while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    // A child killed by a signal keeps exit code -1.
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

SystemPaths EmptySystem(const ScratchDir& dir) {
    std::filesystem::create_directories(dir.path() / "sys" / "block");
    std::filesystem::create_directories(dir.path() / "dev");
    // Opening the stream is enough to create an empty mount table.
    std::ofstream(dir.File("mounts")).flush();
    return SystemPaths{dir.File("sys"), dir.File("mounts"), dir.File("dev")};
}

int FfprobeFrameCount(const std::string& path) {
    const auto result = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return result.exitCode == 0 ? std::atoi(result.out.c_str()) : -1;
}

}  // namespace frontend_test
