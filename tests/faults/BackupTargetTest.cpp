// Backup targets that fail under the job: a disk that runs full (a tiny
// file system of its own, or a file-size limit), and a folder that cannot
// be written (a file in its place, a read-only mount). A full disk is
// reported with message 353 and leaves no half-written file; an unwritable
// folder fails the job (kOutputFailed, message 305) without creating
// anything. Either message names the file and the system's error text. The work
// that needs its own mounts or limits runs in a forked child, which checks
// the outcome itself and writes what it found to a report file.
#include "FaultTestSupport.h"
#include "jobs/JobsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>

using namespace faults_test;
namespace fs = std::filesystem;

namespace {

constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};
constexpr int kChildCannotMount = 77;

class BackupTarget : public jobs_test::CardJobTest {
protected:
    void SetUp() override {
        MakeCard(3);
        for (int slot = 1; slot <= 3; ++slot)
            Write(slot, jobs_test::SmallRecording(kStart.plusSeconds(2 * slot), 60, {640, 480}));
        target = dir.path() / "target";
        fs::create_directories(target);
    }

    // Backs the group up to `folder`; what went against the expectations of
    // `disk full` (353, no half-written file) or of an unwritable folder
    // (kOutputFailed, nothing created), as text (empty when nothing did).
    // `causes` are the system's error texts the message may give.
    std::string BackUpAndCheck(const fs::path& folder, bool expectDiskFull, const std::vector<std::string>& causes) {
        std::vector<JobRecord> records{Record({1, 2, 3}, (folder / "F").string())};
        std::ostringstream problems;
        if (!RunJob(AVI_EVENT_RECORD_BY_GROUP, records)) return "the job did not end";
        const JobCode expected = expectDiskFull ? JobCode::kDiskFull : JobCode::kOutputFailed;
        if (Code() != expected)
            problems << "the job ended with " << JobCodeName(Code()) << ", not " << JobCodeName(expected) << "\n";
        const std::string written = (folder / "F").string() + "-0.avi: ";
        const std::string cause = outcome.status.Describe();
        if (std::none_of(causes.begin(), causes.end(),
                         [&](const std::string& text) { return cause.ends_with(written + text); }))
            problems << "the cause does not name the file and the error: " << cause << "\n";
        std::error_code ignored;
        for (const auto& file : fs::directory_iterator(folder, ignored)) {
            if (!expectDiskFull) {
                problems << "created " << file.path() << "\n";
                continue;
            }
            const std::string errors = jobs_test::FfmpegDecodeErrors(file.path().string());
            if (!errors.empty()) problems << "half-written " << file.path() << ": " << errors << "\n";
        }
        return problems.str();
    }

    // Runs `prepare` and then BackUpAndCheck in a child; the child's report,
    // or nullopt when `prepare` could not set the child up (it returned false).
    std::optional<std::string> InChild(const std::function<bool()>& prepare, bool expectDiskFull,
                                       const std::vector<std::string>& causes) {
        const fs::path report = dir.path() / "report.txt";
        ForkedChild child([&](const std::function<void()>&) {
            if (!prepare()) return kChildCannotMount;
            std::ofstream(report) << BackUpAndCheck(target, expectDiskFull, causes);
            ctx.reset();  // the job thread is joined before the child ends
            return 0;
        });
        const int code = child.Wait();
        if (code == kChildCannotMount) return std::nullopt;
        EXPECT_EQ(code, 0) << "the child crashed";
        std::ifstream in(report);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path target;
};

}  // namespace

TEST_F(BackupTarget, AFileSystemThatRunsFullIsReportedWithMessage353AndKeepsNoHalfWrittenFile) {
    const std::string folder = target.string();
    const std::optional<std::string> report =
        InChild([&] { return PrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0; }, true,
                {"No space left on device"});
    if (!report) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(*report, "");
}

TEST_F(BackupTarget, AFileSizeLimitIsADiskThatRunsFull) {
    const std::optional<std::string> report = InChild(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{256 << 10, 256 << 10};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        true, {"File too large"});
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "");
}

TEST_F(BackupTarget, AFileInPlaceOfTheFolderFailsTheJob) {
    std::ofstream(target / "not-a-folder") << "x";
    EXPECT_EQ(BackUpAndCheck(target / "not-a-folder", false, {"Not a directory"}), "");
}

TEST_F(BackupTarget, AReadOnlyFolderFailsTheJobAndGetsNoFile) {
    const std::string folder = target.string();
    const std::optional<std::string> report =
        InChild([&] { return MountReadOnly(folder); }, false, {"Read-only file system"});
    if (!report) GTEST_SKIP() << "no read-only bind mount can be made here";
    EXPECT_EQ(*report, "");
}
