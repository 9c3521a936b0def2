#include "storage/RawDevice.h"

#include "app/DebugPrint.h"
#include "storage/platform/DeviceCatalogue.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kSectorMask = 511;
constexpr uint64_t kLargestPosition = static_cast<uint64_t>(LLONG_MAX);

}  // namespace

RawDevice::RawDevice(RawTraceStyle style, const DeviceCatalogue& catalogue) : style_(style), catalogue_(catalogue) {}

RawDevice::~RawDevice() { Close(); }

const char* RawDevice::SeekWritePrefix() const {
    return style_ == RawTraceStyle::kQDiskFileIO ? "QDiskFileIO::WriteDevice - " : "";
}

void RawDevice::TraceOpenFailure(const char* operation) const {
    if (style_ == RawTraceStyle::kQDiskFileIO) {
        DebugTrace("QDiskFileIO::%s - CreateFile GetLastError= %x\n", operation, static_cast<unsigned>(lastError_));
    }
}

bool RawDevice::AccessDenied() const { return IsAccessDenied(lastError_); }

bool RawDevice::OpenDevice(int diskNumber, DeviceAccess access) {
    std::optional<CardDevice> card = catalogue_.Entry(diskNumber);
    if (!card) {
        Close();
        lastError_ = ENODEV;
        TraceOpenFailure("OpenDevice");
        return false;
    }
    return OpenTraced("OpenDevice", card->devicePath, access, false);
}

bool RawDevice::OpenVolume(const std::string& driveKey, DeviceAccess access) {
    std::optional<DriveResolution> drive = catalogue_.ResolveDrive(driveKey);
    if (!drive) {
        Close();
        lastError_ = ENODEV;
        TraceOpenFailure("OpenVolume");
        return false;
    }
    return OpenTraced("OpenVolume", drive->volumePath, access, false);
}

bool RawDevice::OpenFile(const std::string& path, DeviceAccess access) {
    return OpenTraced("OpenFile", path, access, access == DeviceAccess::kReadWrite);
}

bool RawDevice::OpenTraced(const char* operation, const std::string& path, DeviceAccess access, bool create) {
    Close();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // cleared again once the target is known to be a card.
    const int common = O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    if (access == DeviceAccess::kReadWrite) {
        fd = ::open(path.c_str(), common | O_RDWR | (create ? O_CREAT : 0), 0666);
        if (fd < 0 && errno == EROFS) fd = ::open(path.c_str(), common | O_RDONLY);
    } else {
        fd = ::open(path.c_str(), common | O_RDONLY);
    }
    if (fd < 0) {
        lastError_ = errno;
        TraceOpenFailure(operation);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
        ::close(fd);
        lastError_ = ENODEV;
        TraceOpenFailure(operation);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    pointer_ = 0;
    lastError_ = 0;
    return true;
}

void RawDevice::Close() {
    if (fd_ < 0) return;
    if (written_) ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
    written_ = false;
}

bool RawDevice::SetDevicePointer64(uint64_t offset) {
    const char* prefix = SeekWritePrefix();
    if (fd_ < 0) {
        lastError_ = EBADF;
        DebugTrace("%saddress = %llx error=%x\n", prefix, static_cast<unsigned long long>(offset),
                   static_cast<unsigned>(lastError_));
        return false;
    }
    const uint64_t aligned = offset & ~kSectorMask;
    if (aligned != offset) {
        DebugTrace("%srepair address = %llx\n", prefix, static_cast<unsigned long long>(aligned));
    }
    if (aligned > kLargestPosition) {
        lastError_ = EINVAL;
        DebugTrace("%saddress = %llx error=%x\n", prefix, static_cast<unsigned long long>(aligned),
                   static_cast<unsigned>(lastError_));
        return false;
    }
    pointer_ = aligned;
    return true;
}

void RawDevice::ReadExactly() {
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

void RawDevice::WillRead(uint64_t offset, uint64_t count) {
    if (fd_ >= 0 && count > 0 && offset + count <= kLargestPosition)
        ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
}

bool RawDevice::ReadDevice(void* buffer, uint32_t count) {
    ++readCount_;
    uint32_t done = 0;
    int error = 0;
    if (fd_ < 0) {
        error = EBADF;
    } else if (pointer_ + count > kLargestPosition) {
        error = EINVAL;
    } else {
        auto* bytes = static_cast<uint8_t*>(buffer);
        while (done < count) {
            ssize_t got = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(pointer_ + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            done += static_cast<uint32_t>(got);
        }
    }
    if (error != 0) {
        lastError_ = error;
        if (style_ == RawTraceStyle::kQDiskFileIO) {
            DebugTrace("QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n", static_cast<unsigned>(error));
        }
        return false;
    }
    pointer_ += count;
    return true;
}

bool RawDevice::WriteDevice(const void* buffer, uint32_t count) {
    const char* prefix = SeekWritePrefix();
    if (fd_ < 0) {
        lastError_ = EBADF;
        DebugTrace("%sm_hDevice == INVALID_HANDLE_VALUE\n", prefix);
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        lastError_ = errno;
        DebugTrace("%sWriteDevice GetLastError= %x\n", prefix, static_cast<unsigned>(lastError_));
        return false;
    }
    RawWriteCheck check = catalogue_.CheckRawWrite(path_, status);
    if (!check.allowed) {
        lastError_ = check.error;
        writeRefusal_ = check.reason;
        DebugPrint("%s\n", writeRefusal_.c_str());
        return false;
    }
    uint32_t done = 0;
    int error = 0;
    if (pointer_ + count > kLargestPosition) {
        error = EINVAL;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        while (done < count) {
            ssize_t put = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(pointer_ + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : EIO;
                break;
            }
            done += static_cast<uint32_t>(put);
        }
    }
    if (done > 0) written_ = true;
    if (error != 0) {
        lastError_ = error;
        DebugTrace("%sWriteDevice GetLastError= %x\n", prefix, static_cast<unsigned>(error));
        return false;
    }
    pointer_ += count;
    return true;
}

std::optional<uint64_t> RawDevice::SizeBytes() const {
    if (fd_ < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return std::nullopt;
    if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
    uint64_t bytes = 0;
    if (S_ISBLK(status.st_mode) && ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return bytes;
    return std::nullopt;
}
