#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/precise/content_reading.h"
#include "monitor/precise/owner_names.h"
#include "monitor/precise/precise_change.h"
#include "monitor/precise/precise_files.h"

namespace tw {

// Which files a cycle reads for their digests.
enum class ContentReads {
    Changed,  // those whose stamp changed since the baseline, the new ones, and racy ones
    Every,    // every file, whatever its stamp says: to find bytes changed behind a stamp
};

// Within this much of the scan that recorded it, a file's time is not clearly older than the
// scan: the file may have changed again within the same tick of its file system's clock
// (two seconds on FAT, coarser where a server's clock is behind), its stamp the same.
inline constexpr std::int64_t kRacyNs = 2'000'000'000;

// Whether file `file` of `baseline` must be read again although its stamp is the same: its
// mtime or ctime is not clearly older than the scan that recorded it (git's "racy" files).
bool racy(const TrackedFiles& baseline, std::size_t file);

struct PreciseOutcome {
    std::vector<PreciseChange> changes;  // in the order of sortChanges
    ContentReadTally reads;              // the files read for their digests
    // Every: the files whose bytes were read again though their stamp said unchanged, and of
    // them those whose bytes had changed all the same.
    std::uint64_t verified = 0;
    std::uint64_t changedBehindStamp = 0;
};

// Every change between two scans, each once. A file is its bytes: files whose content is
// known on both sides are judged by their digests, others by their facts until they have
// one. `current` gets the digests of `baseline` for files whose stamp is unchanged (and that
// are not racy), and those read now (`reading`, as `reads` says) for the rest; files of both
// with the same digest are one. Decided in this order:
// 1. a path in both: Modified when its bytes differ (by facts: its kind, size, modification
//    time or inode); else Permissions when its permission bits differ; else Owner when its
//    owner or group does; else nothing, whatever its times or inode say;
// 2. a path that is gone and a new path with the same bytes: Moved (one gone path for one
//    new path; the same inode first, then the same name, then the nearest folder);
// 3. where one side's bytes are not known: a gone and a new path that are one file (device,
//    inode, size, modification time), then of the same name, kind, size and modification
//    time (a move across file systems): Moved;
// 4. a new path whose bytes are those of a file that is still there unchanged: Copied from
//    it, preferring the same name, then the nearest folder; new names of a file that is
//    already there (hard links) are no copies;
// 5. the rest: Added and Deleted.
// Empty files carry no identity: they are only ever Added, Deleted or Modified. Both lists
// must be sorted; `current` must share the digest store of `baseline` or hold none.
PreciseOutcome classifyPrecisely(const TrackedFiles& baseline, TrackedFiles& current,
                                 const ContentReading& reading,
                                 ContentReads reads = ContentReads::Changed);

// The number of folder steps between two folders ("" the monitored folder): up from one to
// the folder that holds both, then down to the other.
std::size_t folderDistance(std::string_view from, std::string_view to);

}  // namespace tw
