/*
 * Makes the files and folder trees that the storage tests run on, and reads files back through
 * standard streams instead of the storage classes. Pattern content comes from a formula on the
 * offset, so a test can compute the bytes it expects. FakeSystem keeps only a root path: its
 * methods write or delete small text files below it, and Paths tells a catalogue where to look.
 * The helpers that write files throw when the stream reports an error.
 */
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Debugger traces go to standard error only when ORBPLAYER_TRACE is 1 at the
// first trace; set it before any test runs.
const bool kTracesOn = [] { return ::setenv("ORBPLAYER_TRACE", "1", 1) == 0; }();

// Creates missing parent folders and replaces existing content, so callers can set a value again
// without cleaning up.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

namespace storage_test {

// 512 * 7 is a multiple of 256, so without the second term every sector would look the same. With
// it, offset 0 gives 1, offset 1 gives 8 and offset 512 gives 14.
uint8_t PatternByte(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 9) * 13 + 1); }

void WritePatternFile(const std::string& path, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // Cuts the result to what was really read. A short file gives fewer bytes, and a missing file
    // or an offset past the end gives an empty vector.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void PatchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // Opening for both input and output keeps the rest of the file, and fails if the file does not
    // exist.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot patch " + path);
}

TraceCapture::TraceCapture() {
    (void)kTracesOn;
    // gtest allows one capture of standard error at a time, so two of these objects must not be
    // capturing together.
    testing::internal::CaptureStderr();
}

// Ends the capture if the test never asked for the text; otherwise standard error would stay
// redirected.
TraceCapture::~TraceCapture() { Text(); }

std::string TraceCapture::Text() {
    // Later calls return the stored text, without anything traced after the first call.
    if (capturing_) {
        text_ = testing::internal::GetCapturedStderr();
        capturing_ = false;
    }
    return text_;
}

FakeSystem::FakeSystem(const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "sys" / "block");
    fs::create_directories(root_ / "dev");
    SetMounts("");
}

void FakeSystem::AddDisk(const Disk& disk) {
    const fs::path dir = root_ / "sys" / "block" / disk.name;
    WriteText(dir / "removable", disk.removable ? "1\n" : "0\n");
    WriteText(dir / "size", std::to_string(disk.sectors) + "\n");
    WriteText(dir / "dev", disk.dev + "\n");
    // The trailing blanks imitate the padding sysfs shows for SCSI names. An empty field leaves
    // its file out altogether.
    if (!disk.vendor.empty()) WriteText(dir / "device" / "vendor", disk.vendor + "  \n");
    if (!disk.model.empty()) WriteText(dir / "device" / "model", disk.model + "    \n");
    if (!disk.mmcType.empty()) WriteText(dir / "device" / "type", disk.mmcType + "\n");
}

void FakeSystem::AddPartition(const std::string& disk, const std::string& name, int number, uint64_t sectors,
                              const std::string& dev) {
    // As in sysfs, a partition is a folder inside its disk's folder, so RemoveDisk deletes it too.
    const fs::path dir = root_ / "sys" / "block" / disk / name;
    WriteText(dir / "partition", std::to_string(number) + "\n");
    WriteText(dir / "size", std::to_string(sectors) + "\n");
    WriteText(dir / "dev", dev + "\n");
}

void FakeSystem::RemoveDisk(const std::string& name) { fs::remove_all(root_ / "sys" / "block" / name); }

void FakeSystem::SetLoopBackingFile(const std::string& loop, const std::string& file) {
    WriteText(root_ / "sys" / "block" / loop / "loop" / "backing_file", file + "\n");
}

void FakeSystem::SetMounts(const std::string& text) { WriteText(root_ / "mounts", text); }

SystemPaths FakeSystem::Paths() const {
    return {(root_ / "sys").string(), (root_ / "mounts").string(), (root_ / "dev").string()};
}

std::string FakeSystem::DevicePath(const std::string& name) const { return (root_ / "dev" / name).string(); }

}  // namespace storage_test
