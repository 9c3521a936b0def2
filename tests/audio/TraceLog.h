// Points the program's trace log at a file of this test process for the
// lifetime of the object and reads back what was logged.
#pragma once

#include "app/DebugPrint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace audio_test {

class TraceLog {
public:
    TraceLog() : path_(::testing::TempDir() + "orb_audio_trace_" + std::to_string(::getpid()) + ".txt") {
        CloseLogFile();
        EXPECT_TRUE(OpenLogFile(path_)) << path_;
    }
    ~TraceLog() {
        CloseLogFile();
        std::remove(path_.c_str());
    }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    std::string path_;
};

}  // namespace audio_test
