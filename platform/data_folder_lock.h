#pragma once

#include <sys/types.h>

#include <functional>
#include <span>
#include <string>
#include <variant>

#include "platform/io_error.h"

namespace tw {

// Why the data folder could not be locked: another process holds it (named when it can be
// told), the folder is not this user's alone, or the lock file could not be used at all.
struct LockRefusal {
    pid_t holder = 0;           // 0: unknown
    std::string holderCommand;  // "treewarden-cli watch", from the holder's command line
    IoResult error;             // set when the lock could not be tried
    std::string notOwn{};       // set when the folder may not be used: why, and the fix

    // Another monitor holds the folder: the refusal ends when it ends.
    bool heldByAnother() const { return error.ok() && notOwn.empty(); }

    // "treewarden-cli watch (process 1234)", "the Treewarden window (process 1234)", or
    // "another process".
    std::string holderText() const;
    // One line for the user: who holds `folder`, or why it cannot be locked.
    std::string describe(const std::string& folder) const;
};

// One monitor per data folder, window or treewarden-cli: both hold this lock for as long as
// they use the folder's snapshot and report, since two monitors on one folder would report
// every change twice. It is an exclusive lock (an open file description lock, so it belongs
// to this object, not to the whole process) on the hidden file ".treewarden-lock" in the
// folder, which also holds the holder's process id, so that a refusal can name it. The
// kernel drops the lock when the holder ends, however it ends: a crash leaves nothing stale.
class DataFolderLock {
  public:
    // Takes the lock on `folder` (ending in "/"), or tells why it cannot. A folder that is
    // another user's, or that others may write in, is refused: whoever can write there could
    // read the report, plant entries in the snapshot or hold the lock.
    static std::variant<DataFolderLock, LockRefusal> take(const std::string& folder);

    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

  private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_;
};

// Takes the data folder for a monitor: `folder` is made when missing, then locked; with the
// lock held, the data files `names` that an older version kept in `oldFolder` (empty: none)
// move in, and `tell` gets the lines that say so.
std::variant<DataFolderLock, LockRefusal> takeDataFolder(
    const std::string& folder, const std::string& oldFolder, std::span<const std::string> names,
    const std::function<void(const std::string& line)>& tell);

}  // namespace tw
