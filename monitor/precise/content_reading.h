#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "monitor/precise/precise_files.h"
#include "monitor/scan/file_system.h"
#include "platform/digest_pool.h"
#include "platform/io_error.h"

namespace tw {

// How files' contents are read for their digests.
struct ContentReading {
    // The monitored folder, and the file system to read it through; without a file system
    // nothing is read, and every file is judged by its facts.
    FileSystem* fileSystem = nullptr;
    std::string root;
    DigestPool::Options pool;  // threads, the idle I/O class, where progress is counted
    std::stop_token stop;
    // Counts each file given a digest, for whoever shows how much is known; null: no one.
    std::atomic<std::uint64_t>* known = nullptr;
    // Called after each batch of digests is given, on a reading thread, while no digest is
    // given: to keep what was found now and then. Empty: nothing.
    std::function<void()> afterBatch;
};

// What reading came to.
struct ContentReadTally {
    std::uint64_t hashed = 0;      // files given a digest
    std::uint64_t unreadable = 0;  // files that could not be read
    std::uint64_t changed = 0;  // files that were not as their facts say, or changed under the read
    std::optional<IoError> firstUnreadable;
};

// Whether a file of this mode has bytes to be known by: a regular file's contents, a symbolic
// link's target.
bool hasContent(std::uint32_t mode);

// The digest of an empty file, which needs no reading.
const ContentDigest& emptyContentDigest();

// Gives each file of `files` at `positions` the digest of its bytes, read whole while the
// file was as its facts say (the same device, inode, size, mtime and ctime before and
// after): a file that is not, or that changes under the read, gets none, and is read again
// the next time. Files are opened through the file-system seam one folder at a time below
// the monitored folder, never through a symbolic link, several at once (largest first);
// symbolic links are known by their targets. A stop ends the reading between two reads,
// with the digests found so far kept.
ContentReadTally readContents(TrackedFiles& files, std::span<const std::size_t> positions,
                              const ContentReading& reading);

// "2 files could not be read for their contents (the first: open /x/a.txt: Permission
// denied)", or nothing when every file could be.
std::optional<std::string> unreadableContentsText(const ContentReadTally& tally);

}  // namespace tw
