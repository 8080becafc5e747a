#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "monitor/scan/file_system.h"

namespace tw::test {

// The real file system with failures injected by path: as root (CI) chmod makes nothing
// unreadable, so tests say here which folders fail and how.
class FaultyFileSystem final : public FileSystem {
  public:
    // Opening the folder at `path` fails with `errorNumber`.
    void failOpen(const std::string& path, int errorNumber);
    // The folder opens, but listing it fails part-way with `errorNumber`.
    void failRead(const std::string& path, int errorNumber);
    // Opening the file at `path` to read it fails with `errorNumber`.
    void failFileOpen(const std::string& path, int errorNumber);
    void clearFailures();
    // Runs with the folder's full path before each folder is opened and listed (to change
    // the tree or stop the scan mid-way).
    void beforeListing(std::function<void(const std::string&)> hook);
    // Runs with the file's full path before a file below the root is opened (to hold a
    // reading of contents there).
    void beforeFileOpen(std::function<void(const std::string&)> hook);
    // Runs with the folder's full path before each folder is looked at again at the end of a
    // walk (to change the tree after it was read).
    void beforeLookingAgain(std::function<void(const std::string&)> hook);
    // The file system's time is `offsetNs` off the real one: ahead, folders changed just now
    // look long settled; behind, folders changed a while ago look changed in the current tick.
    void shiftChangeTime(std::int64_t offsetNs);

    FolderListing listRoot(const std::string& path, const NameFilter& wanted) override;
    FolderListing listFolder(int parent, const std::string& below, const std::string& path,
                             const NameFilter& wanted) override;
    OpenedFile openRoot(const std::string& path) override;
    OpenedFile openFileBelow(int folder, const std::string& below, const std::string& path,
                             OpenAs as) override;
    std::optional<FolderStamp> stampFolder(int root, const std::string& below,
                                           const std::string& path) override;
    std::int64_t changeTimeNow() override;

  private:
    // The hook and the injected failure of `path`, then `real` unless the open is to fail.
    template <typename Real>
    FolderListing list(const std::string& path, Real real);
    // The failure injected for `path` in `failures`, 0 when there is none.
    int failureOf(const std::map<std::string, int>& failures, const std::string& path) const;

    PosixFileSystem real_;
    mutable std::mutex mutex_;
    std::map<std::string, int> openFailures_;
    std::map<std::string, int> readFailures_;
    std::map<std::string, int> fileOpenFailures_;
    std::function<void(const std::string&)> hook_;
    std::function<void(const std::string&)> fileOpenHook_;
    std::function<void(const std::string&)> lookHook_;
    std::atomic<std::int64_t> changeTimeOffset_{0};
};

}  // namespace tw::test
