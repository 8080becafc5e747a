#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/entry_list.h"
#include "platform/atomic_file.h"
#include "platform/commit.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"

namespace tw {

// The snapshot file keeps the baseline between runs: line 1 the monitored directory as the
// writer received it, line 2 the timestamp text of the moment the baseline was taken, then
// one file entry per line, every line ended by CR LF.
struct SnapshotLoad {
    enum class State {
        Missing,         // no snapshot file
        Unreadable,      // there, but it could not be read: not to be trusted
        OtherDirectory,  // line 1 names another directory
        Truncated,       // it ends before line 2: not to be trusted
        NotWhole,        // cut short or damaged: not to be trusted, `notWhole` says why
        NotAsWritten,    // not what the last commit wrote, by length or checksum: not trusted
        Loaded,
    };
    State state = State::Missing;
    std::string takenAt;           // line 2, unchanged
    EntryList entries;             // unchanged and unsorted, as they stand in the file
    std::size_t droppedLines = 0;  // empty lines and lines without the fields of an entry
    IoResult error;                // why it was Unreadable
    std::string notWhole;          // why it is NotWhole, in plain words
};

// Whether line 1 of a snapshot names `directory`: equal once both are trimmed of blanks.
// Exactly equal: on Linux "/x/Photos" and "/x/photos" are two trees.
bool snapshotNamesDirectory(std::string_view firstLine, std::string_view directory);

// Reads the snapshot at `path`; its entries only when it names `directory` and `part` is
// Whole (with Header, the first two lines only: for a reader that has the entries already).
// A whole snapshot is trusted when it is what the last commit wrote (`written`: its length
// and checksum); one that is not is never trusted, however whole it looks (cut at a line end,
// edited, put back from a copy). Without a record of it (none was kept, or it was removed so
// that a snapshot put back on purpose counts), it is trusted when it is plainly whole: its last
// line has its line end and its second line has the shape of a time.
enum class SnapshotPart { Whole, Header };
SnapshotLoad readSnapshot(const std::string& path, std::string_view directory,
                          const std::optional<WrittenContent>& written,
                          SnapshotPart part = SnapshotPart::Whole);

// The snapshot's lines, to a file that is put in place as a whole.
void writeSnapshotTo(AtomicFileWriter& writer, std::string_view directory, std::string_view takenAt,
                     const EntryList& entries);

// Replaces the snapshot at `path` as a whole, on its own; on failure the old file stays.
IoResult writeSnapshot(const std::string& path, std::string_view directory,
                       std::string_view takenAt, const EntryList& entries);

// Which files a snapshot holds, as the file beside it (kTrackedNamesFileName) says: those
// the name filter tracks, or every file.
enum class SnapshotNames { Filtered, EveryFile, Unknown };

// What the file at `path` says of the snapshot beside it: Filtered when it is missing and the
// last commit wrote none (`written`), Unknown when it is gone though the commit wrote it,
// cannot be read, or holds anything it never holds.
SnapshotNames readSnapshotNames(const std::string& path,
                                const std::optional<WrittenContent>& written);
// The file into `commit`, with the snapshot: written while every file is tracked, removed
// when it is there and the name filter is back.
void stageSnapshotNames(Commit& commit, bool everyFile);

// The unreadable folders' file: each full path ended by a NUL byte, so that any name fits.
void writeUnreadableFolders(AtomicFileWriter& writer, const std::vector<std::string>& folders);
// Its folders, only when it is what the last commit wrote (`written`).
std::optional<std::vector<std::string>> readUnreadableFolders(
    const std::string& path, const std::optional<WrittenContent>& written);

}  // namespace tw
