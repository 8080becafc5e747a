#pragma once

#include <atomic>
#include <memory>

#include "platform/file_descriptor.h"

namespace tw {

class HeldFolders;

// A listed folder's descriptor, kept while subfolders of it wait to be opened from it, and
// counted against the budget it was held under.
class HeldFolder {
  public:
    HeldFolder(FileDescriptor folder, HeldFolders& budget);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int get() const { return folder_.get(); }

  private:
    FileDescriptor folder_;
    HeldFolders& budget_;
};

// How many folder descriptors one scan holds at once: a deep tree read by several threads
// must not run out of descriptors. Folders past the budget are reached again through the
// names from the nearest folder held. Safe to use from many threads.
class HeldFolders {
  public:
    // At most `most` at once; 0: a share of the process's limit of open files.
    explicit HeldFolders(unsigned most);

    // The folder, held for its subfolders; null when the budget is spent, and then the
    // descriptor is closed. The root is always held: every other folder is reached from it.
    std::shared_ptr<const HeldFolder> hold(FileDescriptor& folder, bool isRoot);

  private:
    friend class HeldFolder;

    const unsigned most_;
    std::atomic<unsigned> held_{0};
};

}  // namespace tw
