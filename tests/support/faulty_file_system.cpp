/*
 * Answers file system calls from the real file system, except where a test has stored an error
 * number for the path. Listings, file opens below the root and second looks at folders first run
 * the hook set for them, if any. One mutex guards the failure maps and the hooks, so a test can
 * change them while another thread scans.
 */
#include "faulty_file_system.h"

namespace tw::test {

void FaultyFileSystem::failOpen(const std::string& path, int errorNumber) {
    const std::lock_guard lock(mutex_);
    // A second call for the same path replaces the number, and 0 amounts to no failure, since
    // failureOf() gives 0 for a path it does not find.
    openFailures_[path] = errorNumber;
}

void FaultyFileSystem::failRead(const std::string& path, int errorNumber) {
    const std::lock_guard lock(mutex_);
    readFailures_[path] = errorNumber;
}

void FaultyFileSystem::failFileOpen(const std::string& path, int errorNumber) {
    const std::lock_guard lock(mutex_);
    fileOpenFailures_[path] = errorNumber;
}

// Only the injected errors go; hooks and the time offset stay in force.
void FaultyFileSystem::clearFailures() {
    const std::lock_guard lock(mutex_);
    openFailures_.clear();
    readFailures_.clear();
    fileOpenFailures_.clear();
}

int FaultyFileSystem::failureOf(const std::map<std::string, int>& failures,
                                const std::string& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = failures.find(path);
    return it != failures.end() ? it->second : 0;
}

void FaultyFileSystem::beforeListing(std::function<void(const std::string&)> hook) {
    const std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FaultyFileSystem::beforeFileOpen(std::function<void(const std::string&)> hook) {
    const std::lock_guard lock(mutex_);
    fileOpenHook_ = std::move(hook);
}

void FaultyFileSystem::beforeLookingAgain(std::function<void(const std::string&)> hook) {
    const std::lock_guard lock(mutex_);
    lookHook_ = std::move(hook);
}

void FaultyFileSystem::shiftChangeTime(std::int64_t offsetNs) {
    changeTimeOffset_ = offsetNs;
}

template <typename Real>
FolderListing FaultyFileSystem::list(const std::string& path, Real real) {
    std::function<void(const std::string&)> hook;
    {
        // The hook is copied so that it can run without the lock: the mutex is not recursive, and
        // a hook that calls failOpen() or clearFailures() would otherwise deadlock.
        const std::lock_guard lock(mutex_);
        hook = hook_;
    }
    // Both failures are read before the hook runs, so one that the hook injects for this path
    // counts from the next listing on.
    const int openFailure = failureOf(openFailures_, path);
    const int readFailure = failureOf(readFailures_, path);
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
        // Keeps the first half, rounded down: 5 entries leave 2, a single one leaves none.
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

OpenedFile FaultyFileSystem::openRoot(const std::string& path) {
    // Uses the same map as list(), so failOpen() on a path hits both; no hook runs here.
    if (const int failure = failureOf(openFailures_, path); failure != 0) {
        OpenedFile opened;
        opened.error = IoError{"open", path, failure};
        return opened;
    }
    return real_.openRoot(path);
}

OpenedFile FaultyFileSystem::openFileBelow(int folder, const std::string& below,
                                           const std::string& path, OpenAs as) {
    std::function<void(const std::string&)> hook;
    {
        const std::lock_guard lock(mutex_);
        hook = fileOpenHook_;
    }
    if (hook) {
        hook(path);
    }
    // Looked up after the hook, unlike in list(), so a failure the hook injects for this path hits
    // this very open.
    if (const int failure = failureOf(fileOpenFailures_, path); failure != 0) {
        OpenedFile opened;
        opened.error = IoError{"open", path, failure};
        return opened;
    }
    return real_.openFileBelow(folder, below, path, as);
}

std::optional<FolderStamp> FaultyFileSystem::stampFolder(int root, const std::string& below,
                                                         const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        const std::lock_guard lock(mutex_);
        hook = lookHook_;
    }
    if (hook) {
        hook(path);
    }
    return real_.stampFolder(root, below, path);
}

std::int64_t FaultyFileSystem::changeTimeNow() {
    // Only the present moment is shifted; stampFolder() passes on the real stamps unchanged.
    return real_.changeTimeNow() + changeTimeOffset_;
}

}  // namespace tw::test
