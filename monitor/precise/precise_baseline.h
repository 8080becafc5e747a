#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/precise/precise_files.h"
#include "monitor/precise/precise_snapshot.h"
#include "platform/io_error.h"

namespace tw {

// The precise report's baseline: the tracked files that the snapshot file's entries were made
// from, in memory and in the precise snapshot beside it. It is trusted only while it goes
// with the snapshot file as that stands (the same generation): a cycle by name rewrites the
// snapshot file alone, and a precise baseline older than it would report again what that
// cycle reported, or miss what it took in.
class PreciseBaseline {
  public:
    // The precise snapshot beside the snapshot file at `snapshotPath`.
    static std::string pathBeside(const std::string& snapshotPath);

    // At a load of the baseline from the snapshot file: keeps the files in memory when they
    // go with it, else reads the precise snapshot and trusts it only when it is whole, of
    // `directory`, and of the snapshot file's generation.
    void load(const std::string& snapshotPath, std::string_view directory);

    // Once the snapshot file of `generation` and the precise snapshot of `files` were
    // committed together: the files are the baseline now.
    void adopt(TrackedFiles&& files, const SnapshotGeneration& generation,
               std::int64_t verifiedAtNs);

    // Forgets the files (a monitor that reports by name holds none).
    void clear();
    // Lets the files go once a cycle has compared them, so that the scan that replaces them
    // is written with their room; the next load reads them again, unless adopt came first.
    void release();

    bool trusted() const { return distrust_.empty(); }
    // Why it is not trusted, in plain words ("there is no precise snapshot yet").
    const std::string& distrust() const { return distrust_; }
    const TrackedFiles& files() const { return files_; }
    // For the digests found in between cycles.
    TrackedFiles& files() { return files_; }
    const std::optional<SnapshotGeneration>& generation() const { return generation_; }
    // When every file's bytes were last read again; 0 when never.
    std::int64_t verifiedAtNs() const { return verifiedAtNs_; }

  private:
    TrackedFiles files_;
    std::optional<SnapshotGeneration> generation_;  // of the snapshot file `files_` go with
    std::int64_t verifiedAtNs_ = 0;
    std::string distrust_ = "there is no precise snapshot yet";
};

}  // namespace tw
