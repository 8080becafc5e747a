#include "platform/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace tw {
namespace {

constexpr std::size_t kBufferAlignment = 4096;

std::int64_t nanoseconds(const struct timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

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
    return DigestResult();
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
    UncachedPages uncached = UncachedPages::of(file, before);
    std::uint64_t position = 0;
    DigestResult result = readToEnd(file, path, before, afterRead, uncached, position);
    uncached.releaseRest(file, position);
    return result;
}

DigestResult FileDigester::readToEnd(int file, const std::string& path, const struct stat& before,
                                     const AfterRead& afterRead, UncachedPages& uncached,
                                     std::uint64_t& position) {
    const IoError hashFailed{"read", path, 0, "libcrypto could not compute its SHA-256"};
    if (!hasher_.start()) {
        return DigestResult::unreadable(hashFailed);
    }
    const auto expected = static_cast<std::uint64_t>(before.st_size);
    // Past its size the file has grown, which the stamps after tell: a file that grows as
    // fast as it is read is not read for ever.
    while (position <= expected) {
        const ssize_t got = retryOnInterrupt(
            [&] { return ::pread(file, buffer_.get(), readSize_, static_cast<off_t>(position)); });
        if (got < 0) {
            return DigestResult::unreadable(lastIoError("read", path));
        }
        if (got == 0) {
            break;
        }
        if (!hasher_.add(buffer_.get(), static_cast<std::size_t>(got))) {
            return DigestResult::unreadable(hashFailed);
        }
        uncached.release(file, position, position + static_cast<std::uint64_t>(got));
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
