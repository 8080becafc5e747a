#include "monitor/scan/folder_recheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "monitor/scan/folder_path.h"
#include "platform/parallel.h"

namespace tw {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;

// How finely the file system keeps change times, as one of them shows it: whole seconds come
// from a file system that keeps no finer (FAT keeps two), others get the kernel's clock tick.
std::int64_t granularityOf(std::int64_t changedNs) {
    static const std::int64_t tick = [] {
        timespec resolution{};
        ::clock_getres(CLOCK_REALTIME_COARSE, &resolution);
        return std::max<std::int64_t>(resolution.tv_sec * kSecondNs + resolution.tv_nsec, 1);
    }();
    return changedNs % kSecondNs == 0 ? 2 * kSecondNs : tick;
}

}  // namespace

std::int64_t unsureUntil(const FolderStamp& stamp, std::int64_t readAtNs) {
    const std::int64_t granularity = granularityOf(stamp.changedNs);
    // A change older than a tick before the read differs from any change time given from now
    // on, and so does one far ahead of the clock (which was set back since). Finer times than
    // the clock's (given to a folder that was just looked at) may run a tick ahead of it.
    if (stamp.changedNs < readAtNs - granularity || stamp.changedNs > readAtNs + kSecondNs) {
        return 0;
    }
    return stamp.changedNs + granularity;
}

void ReadFolders::add(std::string_view below, const FolderStamp& stamp) {
    paths_.append(below);
    folders_.push_back({paths_.size(), stamp});
}

Recheck lookAgain(FileSystem& fileSystem, int root, const std::string& rootPath,
                  const std::vector<ReadFolders>& read, const std::stop_token& stop) {
    std::mutex mutex;
    Recheck found;
    std::atomic<bool> done{false};  // one changed folder is enough
    runTasks(static_cast<unsigned>(read.size()), [&](unsigned worker) {
        const ReadFolders& folders = read[worker];
        for (std::size_t k = 0; k < folders.size(); ++k) {
            if (done.load(std::memory_order_relaxed) || stop.stop_requested()) {
                return;
            }
            const std::string below(folders.below(k));
            const std::string path = below.empty() ? rootPath : joinPath(rootPath, below);
            if (fileSystem.stampFolder(root, below, path) != folders.stamp(k)) {
                done = true;
                const std::lock_guard lock(mutex);
                found.changed = found.changed.value_or(path);
                return;
            }
        }
    });
    return found;
}

void waitPast(FileSystem& fileSystem, std::int64_t until, const std::stop_token& stop) {
    // The file system's clock moves a tick at a time; a clock that does not move at all is not
    // waited for past a few seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (fileSystem.changeTimeNow() <= until && !stop.stop_requested() &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tw
