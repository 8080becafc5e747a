#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/io_error.h"

namespace tw {

// The scan's error policy: what each failure met while reading the tree means, decided here
// and nowhere else. Failures are values kept per folder, never exceptions: a scan of a
// million files goes on past any one of them, and "could not read" is never taken for
// "deleted".
//
//   the monitored folder cannot be opened        the scan fails: nothing is compared, the
//                                                cycle is held back and the baseline kept
//   a listed subfolder is gone, or is no longer  the tree changed under the scan: it is read
//   a folder (ENOENT, ENOTDIR, ELOOP)            again from the start
//   any other error opening a subfolder          passed over with one line on standard
//   (EACCES, EPERM, EIO, EMFILE, ...)            error; kept as a folder that cannot be read
//   listing a folder fails part-way, or an       the same for the folder: what was read of
//   entry in it cannot be examined               it counts, the rest is not taken for gone
//   an entry gone between being listed and       nothing: it is no longer there
//   examined (ENOENT)
enum class FolderFailure {
    FailsTheScan,
    TreeChanged,
    PassedOver,
};

// What a folder that cannot be opened with `errorNumber` means; `isRoot` for the monitored
// folder itself.
FolderFailure whenFolderCannotBeOpened(bool isRoot, int errorNumber);

// Whether an entry that could not be examined with `errorNumber` is simply gone.
bool entryIsGone(int errorNumber);

// A line for standard error, told once the reading it belongs to is the one that counts: a
// tree read again would otherwise say the same thing at every reading.
struct ScanLine {
    Severity severity = Severity::Warning;
    std::string text;
    friend bool operator<(const ScanLine& a, const ScanLine& b) {
        return std::tie(a.text, a.severity) < std::tie(b.text, b.severity);
    }
};

// The failures one worker of a scan met, each kept as the policy says, with its line.
struct FolderFailures {
    std::optional<IoError> rootError;    // the scan fails
    std::vector<IoError> unreadable;     // passed over
    std::optional<IoError> treeChanged;  // read the tree again
    std::vector<ScanLine> lines;

    // The folder could not be opened (or, for the monitored folder, listed at all).
    void notOpened(bool isRoot, IoError error);
    // The folder at `path` was read part of the way: `error` stopped it.
    void partlyRead(const std::string& path, const IoError& error);
};

}  // namespace tw
