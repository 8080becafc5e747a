#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/content_digest.h"
#include "platform/io_error.h"
#include "platform/sha256.h"

namespace tw {

// What a file was when its bytes were read: what tells, later, whether it may have changed.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // st_mtim in nanoseconds since the epoch
    std::int64_t changedNs = 0;   // st_ctim, which no one can set back
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const struct stat& info);

// A file system time, st_mtim say, in nanoseconds since the epoch.
std::int64_t nanoseconds(const struct timespec& time);

// What reading one file for its digest gave.
class DigestResult {
  public:
    enum class Outcome : unsigned char {
        Hashed,            // digest() is the digest of the bytes, stamp() the file as read
        ChangedWhileRead,  // no digest: the file changed under the read; stamp() as it is now
        Unreadable,        // error() says why
        Abandoned,         // the read was given up half-way (a stop): nothing is known
    };

    static DigestResult hashed(const ContentDigest& digest, const FileStamp& stamp);
    static DigestResult changedWhileRead(const FileStamp& now);
    static DigestResult unreadable(IoError error);
    static DigestResult abandoned();

    Outcome outcome() const { return outcome_; }
    bool ok() const { return outcome_ == Outcome::Hashed; }
    const ContentDigest& digest() const { return digest_; }
    const FileStamp& stamp() const { return stamp_; }
    const IoError& error() const { return error_.error(); }

  private:
    DigestResult() = default;

    Outcome outcome_ = Outcome::Abandoned;
    ContentDigest digest_;
    FileStamp stamp_;
    IoResult error_;
};

// Bytes asked for by each read. On one thread a 1 GiB file from the cache took 0.75 s with
// 1 MiB reads and 0.85 s with 128 KiB; a copy of /usr/lib (4.9 GB, 67,195 files) on 15
// threads took the same with both, from the cache (1.1 s) and from the disk (4.2 s), in
// bench/digest_rounds.
inline constexpr std::size_t kDigestReadSize = std::size_t{1} << 20;

// Reads open files to their end for their SHA-256, with one buffer and one hasher for file
// after file. A file that changes while it is read (its size, mtime or ctime differ after,
// or it ends elsewhere than its size said) gets no digest. Reading a tree must not push the
// user's own pages out of the page cache: what is read of a file that was not cached
// goes from the cache again, and a file that was cached (the editor's, a library in use)
// stays there.
class FileDigester {
  public:
    explicit FileDigester(std::size_t readSize = kDigestReadSize);

    // Called after each read with the bytes it gave; false gives the file up.
    using AfterRead = std::function<bool(std::size_t bytes)>;

    // `file` is read from its start, whatever its offset; `path` is for messages only.
    DigestResult digest(int file, const std::string& path, const AfterRead& afterRead = {});

  private:
    // `wasCached`: whether the page cache held the file's start before it was read.
    DigestResult readToEnd(int file, const std::string& path, const struct stat& before,
                           const AfterRead& afterRead, bool& wasCached);
    ssize_t readAt(int file, std::uint64_t position, bool& wasCached);

    struct FreeBuffer {
        void operator()(std::byte* buffer) const;
    };
    std::size_t readSize_;
    std::unique_ptr<std::byte, FreeBuffer> buffer_;
    Sha256Hasher hasher_;
};

}  // namespace tw
