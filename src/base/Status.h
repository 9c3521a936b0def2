// Status: how an engine operation ended, and why.
//
// One shape for every domain: the domain's own code (an enum whose value 0
// means success, so a default Status is a success), the failing step in
// words, the operating system's error and the file or device concerned.
// Callers decide on the code alone; the texts a user is shown are keyed on
// the code (the string catalogue), and the OS error and the path are added
// to them so that the real cause ("cannot open /dev/sdb: Permission denied")
// reaches the message box and the command-line tool. No operation reports a
// failure through a negative number, an out-parameter or a "last message"
// read afterwards: what went wrong travels with the result, so it cannot be
// replaced by another thread's failure in between.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

// The text of an errno value ("Permission denied"); empty for 0.
inline std::string OsErrorText(int error) { return error != 0 ? std::strerror(error) : std::string(); }

template <class Code>
struct Status {
    Code code{};         // Code{} (0): done
    std::string detail;  // the step that failed, in words ("cannot read PICT0003")
    int osError = 0;     // errno of the failing call; 0 when the OS reported nothing
    std::string path;    // the file or device the status is about; may be empty

    bool Ok() const { return code == Code{}; }
    std::string OsText() const { return OsErrorText(osError); }
    // The detail followed by the OS error: "cannot open /dev/sdb: Permission
    // denied"; the OS error alone when there is no detail.
    std::string Describe() const {
        const std::string os = OsText();
        if (detail.empty()) return os;
        return os.empty() ? detail : detail + ": " + os;
    }

    static Status Failure(Code code, std::string detail, std::string path = {}, int osError = 0) {
        return Status{code, std::move(detail), osError, std::move(path)};
    }
};
