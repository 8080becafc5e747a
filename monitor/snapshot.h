#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "monitor/entry_list.h"
#include "platform/io_error.h"

namespace tw {

inline constexpr std::string_view kSnapshotFileName = "TWFilesSnapshot.txt";

// The snapshot file keeps the baseline between runs: line 1 the monitored directory as the
// writer received it, line 2 the timestamp text of the moment the baseline was taken, then
// one file entry per line, every line ended by CR LF.
struct SnapshotLoad {
    enum class State {
        Missing,         // no snapshot file
        Unreadable,      // there, but it could not be read: not to be trusted
        OtherDirectory,  // line 1 names another directory
        Truncated,       // it ends before line 2: not to be trusted
        Loaded,
    };
    State state = State::Missing;
    std::string takenAt;           // line 2, unchanged
    EntryList entries;             // unchanged and unsorted, as they stand in the file
    std::size_t droppedLines = 0;  // empty lines and lines without the fields of an entry
    IoResult error;                // why it was Unreadable
};

// Whether line 1 of a snapshot names `directory`: equal once both are trimmed of blanks.
// Exactly equal: on Linux "/x/Photos" and "/x/photos" are two trees.
bool snapshotNamesDirectory(std::string_view firstLine, std::string_view directory);

// Reads the snapshot at `path`; its entries only when it names `directory` and `part` is
// Whole (with Header, the first two lines only: for a reader that has the entries already).
enum class SnapshotPart { Whole, Header };
SnapshotLoad readSnapshot(const std::string& path, std::string_view directory,
                          SnapshotPart part = SnapshotPart::Whole);

// Replaces the snapshot at `path` as a whole; on failure the old file stays as it was.
IoResult writeSnapshot(const std::string& path, std::string_view directory,
                       std::string_view takenAt, const EntryList& entries);

}  // namespace tw
