#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/scan/tree_scan.h"
#include "platform/digest_pool.h"

namespace tw::cli {

// While a scan or a reading of contents runs, shows on a terminal how far it got ("12345
// files found, 678 folders visited"), rewritten in place a few times a second. Quick ones
// show nothing: the line appears only once the work has taken `delay`. The line is erased
// again at the end, so the terminal is left as it was. On anything but a terminal nothing is
// written at all.
class ProgressLine {
  public:
    struct Timing {
        std::chrono::milliseconds delay{500};
        std::chrono::milliseconds interval{200};
    };
    // The line as it stands, asked for a few times a second on the line's own thread.
    using Text = std::function<std::string()>;

    // Shows the counters of `progress` on `out` (standard error) when `out` is a terminal.
    ProgressLine(const ScanProgress& progress, std::FILE* out);
    // The same, shown whether `out` is a terminal or not (for tests).
    ProgressLine(const ScanProgress& progress, std::FILE* out, Timing timing);
    // Shows what `text` says.
    ProgressLine(Text text, std::FILE* out);
    ProgressLine(Text text, std::FILE* out, Timing timing);
    ~ProgressLine();  // erases the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The text of the line for these counters.
    static std::string text(std::uint64_t entriesFound, std::uint64_t foldersVisited);
    // "reading contents: 120 of 5000 files, 1.2 of 4.5 GB"; "" before the reading began.
    static std::string readingText(const DigestProgress& progress);
    // A cycle's: the scan, then the reading of the contents once it began.
    static std::string cycleText(const ScanProgress& scan, const DigestProgress& reading);

  private:
    void run();

    Text text_;
    std::FILE* out_;
    Timing timing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace tw::cli
