#include "platform/file_digest.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace tw {
namespace {

constexpr std::size_t kBufferAlignment = 4096;

// What was read of a file that was not cached goes from the cache as the reading goes on, so
// that a large file never fills it: after a read of [from, to), what lies a folio behind.
// The kernel drops whole folios only, and read-ahead makes them up to 2 MiB: the windows of
// two reads overlap by that much, so that every folio lies wholly inside one of them.
constexpr std::uint64_t kLargestFolio = std::uint64_t{2} << 20;

void dropBehind(int file, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t begin = from > 2 * kLargestFolio ? from - 2 * kLargestFolio : 0;
    const std::uint64_t end = to > kLargestFolio ? to - kLargestFolio : 0;
    if (begin < end) {
        ::posix_fadvise(file, static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                        POSIX_FADV_DONTNEED);
    }
}

}  // namespace

std::int64_t nanoseconds(const struct timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat& info) {
    return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

DigestResult DigestResult::hashed(const ContentDigest& digest, const FileStamp& stamp) {
    DigestResult result;
    result.outcome_ = Outcome::Hashed;
    result.digest_ = digest;
    result.stamp_ = stamp;
    return result;
}

DigestResult DigestResult::changedWhileRead(const FileStamp& now) {
    DigestResult result;
    result.outcome_ = Outcome::ChangedWhileRead;
    result.stamp_ = now;
    return result;
}

DigestResult DigestResult::unreadable(IoError error) {
    DigestResult result;
    result.outcome_ = Outcome::Unreadable;
    result.error_ = std::move(error);
    return result;
}

DigestResult DigestResult::abandoned() {
    return {};
}

void FileDigester::FreeBuffer::operator()(std::byte* buffer) const {
    std::free(buffer);
}

FileDigester::FileDigester(std::size_t readSize)
    : readSize_((readSize + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment),
      buffer_(static_cast<std::byte*>(std::aligned_alloc(kBufferAlignment, readSize_))) {
    if (!buffer_) {
        throw std::bad_alloc();
    }
}

DigestResult FileDigester::digest(int file, const std::string& path, const AfterRead& afterRead) {
    struct stat before {};
    if (::fstat(file, &before) != 0) {
        return DigestResult::unreadable(lastIoError("fstat", path));
    }
    if (!S_ISREG(before.st_mode)) {
        // A FIFO or a device would never end, or hold the reader.
        return DigestResult::unreadable(IoError{"read", path, EINVAL, "it is not a regular file"});
    }
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool wasCached = false;
    DigestResult result = readToEnd(file, path, before, afterRead, wasCached);
    if (!wasCached) {
        ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    }
    return result;
}

ssize_t FileDigester::readAt(int file, std::uint64_t position, bool& wasCached) {
    if (position == 0) {
        // The first read takes only what the cache holds: whether the user had the file
        // cached. It fails where the file system cannot tell, and the file counts as not.
        struct iovec chunk {
            buffer_.get(), readSize_
        };
        const ssize_t got =
            retryOnInterrupt([&] { return ::preadv2(file, &chunk, 1, 0, RWF_NOWAIT); });
        if (got >= 0) {
            wasCached = true;
            return got;
        }
    }
    return retryOnInterrupt(
        [&] { return ::pread(file, buffer_.get(), readSize_, static_cast<off_t>(position)); });
}

DigestResult FileDigester::readToEnd(int file, const std::string& path, const struct stat& before,
                                     const AfterRead& afterRead, bool& wasCached) {
    const IoError hashFailed{"read", path, 0, "libcrypto could not compute its SHA-256"};
    if (!hasher_.start()) {
        return DigestResult::unreadable(hashFailed);
    }
    const auto expected = static_cast<std::uint64_t>(before.st_size);
    std::uint64_t position = 0;
    // Past its size the file has grown, which the stamps after tell: a file that grows as
    // fast as it is read is not read for ever.
    while (position <= expected) {
        const ssize_t got = readAt(file, position, wasCached);
        if (got < 0) {
            return DigestResult::unreadable(lastIoError("read", path));
        }
        if (got == 0) {
            break;
        }
        if (!hasher_.add(buffer_.get(), static_cast<std::size_t>(got))) {
            return DigestResult::unreadable(hashFailed);
        }
        if (!wasCached) {
            dropBehind(file, position, position + static_cast<std::uint64_t>(got));
        }
        position += static_cast<std::uint64_t>(got);
        if (afterRead && !afterRead(static_cast<std::size_t>(got))) {
            return DigestResult::abandoned();
        }
    }
    struct stat after {};
    if (::fstat(file, &after) != 0) {
        return DigestResult::unreadable(lastIoError("fstat", path));
    }
    const FileStamp stamp = stampOf(before);
    if (stampOf(after) != stamp || position != expected) {
        return DigestResult::changedWhileRead(stampOf(after));
    }
    const std::optional<ContentDigest> digest = hasher_.finish();
    if (!digest) {
        return DigestResult::unreadable(hashFailed);
    }
    return DigestResult::hashed(*digest, stamp);
}

}  // namespace tw
