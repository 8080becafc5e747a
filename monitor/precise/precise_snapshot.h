#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/precise/precise_files.h"
#include "platform/atomic_file.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"

namespace tw {

// Which snapshot file a precise snapshot was taken with: its inode, size and modification
// time. Every rewrite of the snapshot file makes a new file, so a precise snapshot is of the
// same generation as the snapshot file only while no cycle has rewritten that since.
struct SnapshotGeneration {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;

    friend bool operator==(const SnapshotGeneration&, const SnapshotGeneration&) = default;
};

// The generation of the file at `path` as it stands; nothing when it is not there.
std::optional<SnapshotGeneration> generationOf(const std::string& path);

struct PreciseSnapshotLoad {
    enum class State {
        Missing,         // no precise snapshot
        Unreadable,      // there, but it cannot be read or is not whole: not to be trusted
        OtherVersion,    // written by another version of the format
        OtherDirectory,  // taken of another monitored folder
        Loaded,
    };
    State state = State::Missing;
    SnapshotGeneration generation;  // of the snapshot file it was taken with
    TrackedFiles files;             // sorted
    // When every file's bytes were last read again (wall clock, ns since the epoch); 0 when
    // never.
    std::int64_t verifiedAtNs = 0;
    std::string problem;  // why it is Unreadable, in plain words
};

// Reads the precise snapshot at `path`; its files only when it was taken of `directory`
// (both trimmed of blanks, compared exactly). It is read only when it is a regular file,
// never through a symbolic link, and only as a whole: a file cut short, or one whose
// checksum does not match, is Unreadable. One of the version before is read as it is, with
// no file's digest, ctime, owner or group known.
PreciseSnapshotLoad readPreciseSnapshot(const std::string& path, std::string_view directory);

// The precise snapshot of `files` (sorted) with their digests and the time their scan
// began, to a file that is put in place as a whole.
void writePreciseSnapshotTo(AtomicFileWriter& writer, std::string_view directory,
                            const SnapshotGeneration& generation, const TrackedFiles& files,
                            std::int64_t verifiedAtNs = 0);

// Replaces the precise snapshot at `path` as a whole, on its own (temporary file, sync,
// rename); on failure the old one stays.
IoResult writePreciseSnapshot(const std::string& path, std::string_view directory,
                              const SnapshotGeneration& generation, const TrackedFiles& files,
                              std::int64_t verifiedAtNs = 0);

}  // namespace tw
