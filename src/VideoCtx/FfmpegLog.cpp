/*
 * Turns FFmpeg's log messages into single trace lines. Once InstallFfmpegLogCallback has run,
 * FFmpeg calls LogCallback, which filters by level, has FfmpegLogLine build the text and passes it
 * to DebugPrint.
 */
#include "VideoCtx/FfmpegLog.h"

#include "app/DebugPrint.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <mutex>

const char* FfmpegLevelName(int level) {
    switch (level) {
    case AV_LOG_PANIC:
        return "AV_LOG_PANIC";
    case AV_LOG_FATAL:
        return "AV_LOG_FATAL";
    case AV_LOG_ERROR:
        return "AV_LOG_ERROR";
    case AV_LOG_WARNING:
        return "";
    case AV_LOG_INFO:
        return "AV_LOG_INFO";
    case AV_LOG_VERBOSE:
        return "AV_LOG_VERBOSE";
    case AV_LOG_DEBUG:
        return "AV_LOG_DEBUG";
    default:
        return "AV_LOG_UNKNOWN";
    }
}

std::string FfmpegLogLine(int level, const char* format, va_list arguments) {
    char message[kDebugLineLimit];
    // vsnprintf cuts a message that is longer than the buffer and still ends it with a zero byte.
    std::vsnprintf(message, sizeof message, format, arguments);
    std::string text = message;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Level 16 with "bad\n" gives "FFMpeg - AV_LOG_ERROR: bad \n".
    return std::string("FFMpeg - ") + FfmpegLevelName(level) + ": " + text + " \n";
}

namespace {

void LogCallback(void*, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    // The text goes through "%s" so that percent signs inside a message are not read as format
    // directives.
    DebugPrint("%s", FfmpegLogLine(level, format, arguments).c_str());
}

}  // namespace

void InstallFfmpegLogCallback() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogCallback); });
}
