#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/scan/tree_scan.h"

namespace tw::cli {

// While a scan runs, shows on a terminal how far it got ("12345 files found, 678 folders
// visited"), rewritten in place a few times a second. Quick scans show nothing: the line
// appears only once the scan has taken `delay`. The line is erased again at the end, so the
// terminal is left as it was. On anything but a terminal nothing is written at all.
class ProgressLine {
  public:
    struct Timing {
        std::chrono::milliseconds delay{500};
        std::chrono::milliseconds interval{200};
    };

    // Shows the counters of `progress` on `out` (standard error) when `out` is a terminal.
    ProgressLine(const ScanProgress& progress, std::FILE* out);
    // The same, shown whether `out` is a terminal or not (for tests).
    ProgressLine(const ScanProgress& progress, std::FILE* out, Timing timing);
    ~ProgressLine();  // erases the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The text of the line for these counters.
    static std::string text(std::uint64_t entriesFound, std::uint64_t foldersVisited);

  private:
    void run();

    const ScanProgress& progress_;
    std::FILE* out_;
    Timing timing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace tw::cli
