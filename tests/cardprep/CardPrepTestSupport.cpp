/*
 * Disk images of several GiB are made, copied, digested and handed to outside tools without
 * holding one in memory or filling the disk. Images start as files with no data written, and the
 * copy skips pieces that are all zero, so holes stay holes. Digest and copy go through a buffer of
 * 1 MiB. The fixture's MakeImage builds on the same sparse files and registers the result in the
 * catalogue, which has to happen before a test works on the image through it.
 */
#include "CardPrepTestSupport.h"

#include "cardprep/ChildProcess.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace cardprep_test {

void MakeSparseImage(const std::string& path, uint64_t bytes) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // The stream above is closed at the end of its block, with any old content cut off. Growing
    // the empty file then gives bytes that read as zero.
    fs::resize_file(path, bytes);
}

uint64_t AllocatedBytes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

std::string Md5OfRange(const std::string& path, uint64_t offset, uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    std::vector<char> piece(1 << 20);
    while (length > 0 && in) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
        in.read(piece.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<size_t>(in.gcount());
        EVP_DigestUpdate(context.get(), piece.data(), got);
        length -= got;
        if (got < want) break;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    // A range that runs past the end of the file gets a suffix, so its digest cannot equal that of
    // a full range. For 3 MiB asked of a 2.5 MiB file, the third read brings half a piece and 0.5
    // MiB stays open in `length`.
    return hex + (length > 0 ? " (short)" : "");
}

void CopyRange(const std::string& from, uint64_t offset, uint64_t length, const std::string& to) {
    MakeSparseImage(to, length);
    std::ifstream in(from, std::ios::binary);
    // Opening for reading as well keeps the length just set; with `out` alone the file would be
    // cut to 0 bytes.
    std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> piece(1 << 20);
    for (uint64_t done = 0; done < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, piece.size()));
        in.read(piece.data(), static_cast<std::streamsize>(want));
        if (static_cast<size_t>(in.gcount()) != want) throw std::runtime_error("cannot read " + from);
        const auto end = piece.begin() + static_cast<std::ptrdiff_t>(want);
        if (std::any_of(piece.begin(), end, [](char c) { return c != 0; })) {
            out.seekp(static_cast<std::streamoff>(done));
            out.write(piece.data(), static_cast<std::streamsize>(want));
        }
        done += want;
    }
    if (!out) throw std::runtime_error("cannot write " + to);
}

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
    ToolRun result;
    std::optional<std::string> path = FindProgram(tool);
    if (!path) return result;
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramRun run = RunProgram(*path, argv);
    result.found = run.started;
    result.exitCode = run.exitCode;
    result.output = run.output;
    return result;
}

void CardPrepTest::MakeImage(uint64_t bytes) {
    MakeSparseImage(image, bytes);
    std::string error;
    // A failed assertion leaves only this helper, so the calling test runs on unless it checks for
    // the failure itself.
    ASSERT_GE(catalogue.RegisterImage(image, &error), 0) << error;
}

CardPrepOptions CardPrepTest::Options() const {
    CardPrepOptions options;
    // The lambda holds a copy of the number, so options already handed out keep their offset when
    // a test changes utcOffset later.
    const int offset = utcOffset;
    options.utcOffsetHours = [offset] { return offset; };
    return options;
}

}  // namespace cardprep_test
