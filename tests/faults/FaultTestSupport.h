// Helpers of the fault tests: work run in a forked child process that
// reports its progress through a pipe (so that the test can kill it at a
// chosen step), and damage done to a card image while it is in use.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace faults_test {

// Runs `body` in a forked child process; the child's exit status is what
// `body` returns. `body` calls its argument once per progress step, which
// the parent can wait for. Each step holds the child until the parent lets
// it go on, so that a child killed after WaitForSteps(n) has done exactly n
// steps and nothing past the n-th. The child must be waited for (Wait) or
// killed (KillAndWait) before the object ends; the destructor kills a child
// left running.
class ForkedChild {
public:
    using Body = std::function<int(const std::function<void()>& step)>;

    explicit ForkedChild(const Body& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // Waits until the child has reported `steps` steps in all, letting it go
    // on past every step but the last; false when it ended (or `limit`
    // passed) before.
    bool WaitForSteps(int steps, std::chrono::seconds limit = std::chrono::seconds(120));
    // Steps reported so far (as far as they were read).
    int Steps() const { return steps_; }
    // Lets the child run on without holding at steps and waits for its end
    // (at most `limit`, then kills it); the child's exit code, or -signal
    // when a signal ended it.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(120));
    // Kills the child with SIGKILL at once and waits for it; true when the
    // kill ended it (it had not ended by itself before).
    bool KillAndWait();

private:
    pid_t pid_ = -1;
    int stepFd_ = -1;
    int goFd_ = -1;
    int steps_ = 0;
};

// Gives the calling (child) process a mount namespace of its own whose
// mounts are private, so that what it mounts ends with it. False when the
// system does not allow it.
bool PrivateMounts();

// Makes `folder` read-only for the calling process (a read-only bind mount
// onto itself, inside PrivateMounts). False when it cannot be done.
bool MountReadOnly(const std::string& folder);

// Ways a card image stops being the card while a program uses it.
enum class ImageFault {
    kTruncatedToZero,      // every sector reads past the end
    kTruncatedInside,      // cut behind the recorder volume's table: recordings read past the end
    kReplacedByEmptyFile,  // another (empty) file renamed over the path
    kRemoved,              // the path no longer exists
};

const char* ImageFaultName(ImageFault fault);

// Does `fault` to the image at `path`; `insideCut` is the byte where
// kTruncatedInside cuts it.
void DamageImage(const std::string& path, ImageFault fault, uint64_t insideCut);

}  // namespace faults_test
