// FFmpeg's messages in the trace log, as "FFMpeg - <level name>: <message> \n".
//
// Level names: 0 "AV_LOG_PANIC", 8 "AV_LOG_FATAL", 16 "AV_LOG_ERROR",
// 24 "" (warnings carry no name), 32 "AV_LOG_INFO", 40 "AV_LOG_VERBOSE",
// 48 "AV_LOG_DEBUG", any other "AV_LOG_UNKNOWN". Messages above FFmpeg's
// current log level (av_log_set_level; INFO by default) are dropped, as
// FFmpeg's own callback does, so per-frame debug chatter stays out of the log.
#pragma once

#include <cstdarg>
#include <string>

const char* FfmpegLevelName(int level);

// The trace line for one message (its own trailing line end removed).
std::string FfmpegLogLine(int level, const char* format, va_list arguments);

// Routes FFmpeg's messages into DebugPrint; installed once per process.
void InstallFfmpegLogCallback();
