/*
 * Turns chosen folders of the real file system into failing ones. Errors are registered by full
 * path, and both kinds of listing pass through one template, which looks up the failures, runs the
 * hook, and then answers with an error or calls the real listing. One mutex guards the tables and
 * the hook, so they can be changed while another thread scans.
 */
#include "faulty_file_system.h"

namespace tw::test {

void FaultyFileSystem::failOpen(const std::string& path, int errorNumber) {
    const std::lock_guard lock(mutex_);
    openFailures_[path] = errorNumber;
}

void FaultyFileSystem::failRead(const std::string& path, int errorNumber) {
    const std::lock_guard lock(mutex_);
    readFailures_[path] = errorNumber;
}

void FaultyFileSystem::clearFailures() {
    const std::lock_guard lock(mutex_);
    openFailures_.clear();
    readFailures_.clear();
}

void FaultyFileSystem::beforeListing(std::function<void(const std::string&)> hook) {
    const std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

template <typename Real>
FolderListing FaultyFileSystem::list(const std::string& path, Real real) {
    std::function<void(const std::string&)> hook;
    int openFailure = 0;
    int readFailure = 0;
    {
        const std::lock_guard lock(mutex_);
        hook = hook_;
        if (const auto it = openFailures_.find(path); it != openFailures_.end()) {
            openFailure = it->second;
        }
        if (const auto it = readFailures_.find(path); it != readFailures_.end()) {
            readFailure = it->second;
        }
    }
    // The hook runs as a copy with the mutex released, so it may itself call failOpen() or
    // clearFailures(). The failures of this listing were looked up before, so such a change counts
    // from the next one.
    if (hook) {
        hook(path);
    }
    if (openFailure != 0) {
        FolderListing listing;
        listing.openError = IoError{"open", path, openFailure};
        return listing;
    }
    FolderListing listing = real();
    if (readFailure != 0) {
        // Half of the real entries stay, rounded down: 5 become 2, and 1 becomes 0.
        listing.entries.resize(listing.entries.size() / 2);
        listing.readError = IoError{"read", path, readFailure};
    }
    return listing;
}

FolderListing FaultyFileSystem::listRoot(const std::string& path, const NameFilter& wanted) {
    return list(path, [&] { return real_.listRoot(path, wanted); });
}

FolderListing FaultyFileSystem::listFolder(int parent, const std::string& below,
                                           const std::string& path, const NameFilter& wanted) {
    return list(path, [&] { return real_.listFolder(parent, below, path, wanted); });
}

}  // namespace tw::test
