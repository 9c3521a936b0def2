/*
 * Keeps a file's final name untouched until its content is complete; TextOutput remembers the
 * first stream error and reports it from Finish, which closes the stream before the rename.
 */
#include "export/PartialOutput.h"

#include <cerrno>
#include <cstring>

PartialOutput::PartialOutput(std::string finalPath)
    : finalPath_(std::move(finalPath)), temporaryPath_(finalPath_ + ".part") {}

PartialOutput::~PartialOutput() {
    if (!committed_) std::remove(temporaryPath_.c_str());
}

std::string PartialOutput::WriteError(int error) const {
    return "cannot write " + finalPath_ + ": " + std::strerror(error);
}

bool PartialOutput::Commit(std::string& error) {
    if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        error = WriteError(errno);
        return false;
    }
    committed_ = true;
    return true;
}

// Runs before output_ is destroyed, so the stream is closed by the time the temporary file is
// removed.
TextOutput::~TextOutput() {
    if (file_ != nullptr) std::fclose(file_);
}

bool TextOutput::Open(std::string& error) {
    file_ = std::fopen(output_.TemporaryPath().c_str(), "wb");
    if (file_ == nullptr) {
        error = output_.WriteError(errno);
        return false;
    }
    return true;
}

void TextOutput::Write(std::string_view text) {
    if (file_ == nullptr || error_ != 0) return;
    // A short write may leave errno at 0, which would read as success in Finish, so EIO stands in.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno != 0 ? errno : EIO;
}

bool TextOutput::Finish(std::string& error) {
    if (file_ == nullptr) {
        error = output_.WriteError(EBADF);
        return false;
    }
    // The call comes first in each condition, so flush and close run even after an earlier error,
    // whose code is kept.
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
    file_ = nullptr;
    if (error_ != 0) {
        error = output_.WriteError(error_);
        return false;
    }
    return output_.Commit(error);
}
