// Runs an independent reader (ffprobe, ogrinfo, gpsbabel, python3 ...) as a
// program: no shell, standard input from /dev/null, and what it wrote to
// standard output and standard error kept whole (binary data included).
#pragma once

#include <string>
#include <vector>

namespace orb_test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// arguments[0] is looked up in $PATH.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

}  // namespace orb_test
