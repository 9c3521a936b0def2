// FFmpeg's messages in the trace log with their level names.
#include "VideoCtx/FfmpegLog.h"

#include "app/DebugPrint.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Packs plain arguments into the va_list that FfmpegLogLine takes. The line is built before
// va_end, after which the list may no longer be used.
std::string Line(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string line = FfmpegLogLine(level, format, arguments);
    va_end(arguments);
    return line;
}

TEST(FfmpegLog, LevelNames) {
    EXPECT_STREQ(FfmpegLevelName(0), "AV_LOG_PANIC");
    EXPECT_STREQ(FfmpegLevelName(8), "AV_LOG_FATAL");
    EXPECT_STREQ(FfmpegLevelName(16), "AV_LOG_ERROR");
    // 24 is FFmpeg's warning level and has an empty name here, which is why warnings show up as
    // "FFMpeg - : " in the tests below.
    EXPECT_STREQ(FfmpegLevelName(24), "");
    EXPECT_STREQ(FfmpegLevelName(32), "AV_LOG_INFO");
    EXPECT_STREQ(FfmpegLevelName(40), "AV_LOG_VERBOSE");
    EXPECT_STREQ(FfmpegLevelName(48), "AV_LOG_DEBUG");
    EXPECT_STREQ(FfmpegLevelName(56), "AV_LOG_UNKNOWN");
    EXPECT_STREQ(FfmpegLevelName(-8), "AV_LOG_UNKNOWN");
}

TEST(FfmpegLog, LinesCarryTheLevelNameAndTheFormattedMessage) {
    // With or without a line break of its own, the message ends in one space and one line break.
    EXPECT_EQ(Line(16, "bad %s at %d\n", "marker", 12), "FFMpeg - AV_LOG_ERROR: bad marker at 12 \n");
    EXPECT_EQ(Line(24, "odd"), "FFMpeg - : odd \n");
}

TEST(FfmpegLog, CallbackWritesToTheTraceLog) {
    // The process id keeps test processes running at the same time out of each other's file.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("orb-video-ffmpeg-log-" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(OpenLogFile(log.string()));
    InstallFfmpegLogCallback();
    // FFmpeg hands a custom callback messages of any level, so the callback itself has to drop the
    // debug message: 48 is above the 32 set here.
    av_log_set_level(AV_LOG_INFO);
    av_log(nullptr, AV_LOG_WARNING, "warned %d times\n", 3);
    av_log(nullptr, AV_LOG_ERROR, "failed\n");
    av_log(nullptr, AV_LOG_DEBUG, "chatter\n");
    CloseLogFile();

    std::ifstream file(log);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    EXPECT_EQ(text, "FFMpeg - : warned 3 times \nFFMpeg - AV_LOG_ERROR: failed \n");
}

}  // namespace
