// PartialOutput: an output file written under a temporary name beside its
// final name ("clip.mp4.part" for "clip.mp4", in the same folder so that the
// last step is one rename) and moved into place only when complete. A
// stopped or failed export thus leaves no half-written file, and an older
// file of the same name stays whole until the new one replaces it.
//
// TextOutput writes text through a PartialOutput.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class PartialOutput {
public:
    explicit PartialOutput(std::string finalPath);
    // Removes the temporary file unless it was committed.
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }

    // Renames the temporary file to the final name (replacing a file of that
    // name). False with the cause in `error`.
    bool Commit(std::string& error);

    // "cannot write <final path>: <OS error text>" for errno `error`.
    std::string WriteError(int error) const;

private:
    const std::string finalPath_;
    const std::string temporaryPath_;
    bool committed_ = false;
};

class TextOutput {
public:
    explicit TextOutput(std::string finalPath) : output_(std::move(finalPath)) {}
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Creates the temporary file. False with the cause in `error`.
    bool Open(std::string& error);
    // Appends text; a failure is kept for Finish.
    void Write(std::string_view text);
    // Flushes, closes and commits. False with the cause in `error` (the
    // temporary file is then removed).
    bool Finish(std::string& error);

    const std::string& FinalPath() const { return output_.FinalPath(); }

private:
    PartialOutput output_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};
