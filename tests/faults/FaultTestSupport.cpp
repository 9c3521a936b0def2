/*
 * Runs test work in a forked child kept in step with its parent by two pipes, and damages image
 * files for tests. The child writes one byte per progress step, then blocks until the parent
 * answers or closes the go pipe. WaitForSteps reads those bytes and answers all but the last one
 * asked for, so the child is parked at a known step when KillAndWait ends it. Wait closes the go
 * pipe instead, so later steps no longer block. The mount helpers change the calling process, so
 * they belong inside a child's body.
 */
#include "FaultTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace faults_test {

namespace {

void WriteByte(int fd, char byte) {
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

ForkedChild::ForkedChild(const Body& body) {
    int steps[2];
    int go[2];
    if (::pipe(steps) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child must drop its copy of go[1]; holding it would keep its own read from seeing end of
    // file.
    if (pid_ == 0) {
        ::close(steps[0]);
        ::close(go[1]);
        const int out = steps[1];
        const int in = go[0];
        const int code = body([out, in] {
            WriteByte(out, 's');
            // Held until the parent says go (or no longer holds: end of file).
            char answer = 0;
            while (::read(in, &answer, 1) < 0 && errno == EINTR) {
            }
        });
        ::_exit(code);
    }
    ::close(steps[1]);
    ::close(go[0]);
    // With its copy of the write end closed, the parent reads end of file once the child is gone.
    stepFd_ = steps[0];
    goFd_ = go[1];
}

ForkedChild::~ForkedChild() {
    if (pid_ > 0) KillAndWait();
    if (stepFd_ >= 0) ::close(stepFd_);
    if (goFd_ >= 0) ::close(goFd_);
}

bool ForkedChild::WaitForSteps(int steps, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (steps_ < steps) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{stepFd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char step = 0;
        const ssize_t got = ::read(stepFd_, &step, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the child ended
        // For steps = 3, bytes one and two are answered and byte three is not, which leaves the
        // child blocked.
        if (++steps_ < steps) WriteByte(goFd_, 'g');
    }
    return true;
}

int ForkedChild::Wait(std::chrono::seconds limit) {
    // Only the go pipe is closed: the step pipe keeps its reader, so the child's further writes do
    // not raise SIGPIPE.
    if (goFd_ >= 0) {
        ::close(goFd_);
        goFd_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the child did not end within " << limit.count() << " s: killed";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The process is reaped, so the destructor must not signal this number again.
    pid_ = -1;
    // Exit code 1 gives 1; an end by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool ForkedChild::KillAndWait() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child that had already exited keeps its own exit status, so this gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool PrivateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountReadOnly(const std::string& folder) {
    // A bind mount ignores the read-only flag when it is made, so a second, remounting call sets
    // it.
    return PrivateMounts() && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

const char* ImageFaultName(ImageFault fault) {
    switch (fault) {
    case ImageFault::kTruncatedToZero:
        return "truncated to zero";
    case ImageFault::kTruncatedInside:
        return "truncated inside the recorder volume";
    case ImageFault::kReplacedByEmptyFile:
        return "replaced by an empty file";
    case ImageFault::kRemoved:
        return "removed";
    }
    return "?";
}

void DamageImage(const std::string& path, ImageFault fault, uint64_t insideCut) {
    switch (fault) {
    case ImageFault::kTruncatedToZero:
        fs::resize_file(path, 0);
        break;
    case ImageFault::kTruncatedInside:
        fs::resize_file(path, insideCut);
        break;
    case ImageFault::kReplacedByEmptyFile: {
        const std::string replacement = path + ".new";
        std::ofstream{replacement};
        // A program that already has the old image open keeps reading the old file; only the path
        // leads to the empty one.
        fs::rename(replacement, path);
        break;
    }
    case ImageFault::kRemoved:
        fs::remove(path);
        break;
    }
}

}  // namespace faults_test
