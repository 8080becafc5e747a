#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/scan/file_system.h"

namespace tw {

// A walk reads folder after folder, so what it holds is only the tree as it stands if no
// folder changed between being read and the end of the walk: a folder moved from a parent not
// yet read into one read already is in neither listing. Every folder a walk read is looked at
// again once the walk is done, and the walk is of use only when none changed: each listing
// then still held when the last one was taken, so together they are the tree at that moment.

// The folders one worker of a walk read: where each is below the root ("" for the root), and
// its stamp. The paths lie side by side in one block, where a string each took 32 bytes and
// an allocation besides its text.
class ReadFolders {
  public:
    void add(std::string_view below, const FolderStamp& stamp);
    std::size_t size() const { return folders_.size(); }
    std::string_view below(std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : folders_[k - 1].end;
        return std::string_view(paths_).substr(begin, folders_[k].end - begin);
    }
    const FolderStamp& stamp(std::size_t k) const { return folders_[k].stamp; }

  private:
    struct Folder {
        std::size_t end;  // of its path in paths_, where the next one's begins
        FolderStamp stamp;
    };
    std::string paths_;
    std::vector<Folder> folders_;
};

// Until when a folder with `stamp`, read at `readAtNs` (the file system's time just before),
// might change without its stamp showing it: a change within the same tick of the clock as
// its last one gets the same change time. 0 when any change after the read shows.
std::int64_t unsureUntil(const FolderStamp& stamp, std::int64_t readAtNs);

// What looking again found: the first folder whose stamp is not what it was when it was read
// (or that is no longer there), by its full path.
struct Recheck {
    std::optional<std::string> changed;
};

// Looks again at every folder of `read` (the lists of the walk's workers, one thread each)
// below the open root `root`, whose full path is `rootPath`.
Recheck lookAgain(FileSystem& fileSystem, int root, const std::string& rootPath,
                  const std::vector<ReadFolders>& read, const std::stop_token& stop);

// Waits until the file system's time has passed `until` (a second or two at most), or `stop`.
void waitPast(FileSystem& fileSystem, std::int64_t until, const std::stop_token& stop);

}  // namespace tw
