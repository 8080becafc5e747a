#include "cli/progress_line.h"

#include <unistd.h>

namespace tw::cli {

ProgressLine::ProgressLine(const ScanProgress& progress, std::FILE* out)
    : progress_(progress), out_(out) {
    if (::isatty(::fileno(out)) == 1) {
        thread_ = std::thread([this] { run(); });
    }
}

ProgressLine::ProgressLine(const ScanProgress& progress, std::FILE* out, Timing timing)
    : progress_(progress), out_(out), timing_(timing), thread_([this] { run(); }) {}

ProgressLine::~ProgressLine() {
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string ProgressLine::text(std::uint64_t entriesFound, std::uint64_t foldersVisited) {
    return "scanning: " + std::to_string(entriesFound) + (entriesFound == 1 ? " file" : " files") +
           " found, " + std::to_string(foldersVisited) +
           (foldersVisited == 1 ? " folder" : " folders") + " visited";
}

void ProgressLine::run() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, timing_.delay, [this] { return done_; })) {
        return;
    }
    do {
        // Erase to the end of the line and put the cursor back at its start: a problem line
        // printed meanwhile then writes over the progress instead of being appended to it.
        const std::string line = text(progress_.entriesFound.load(std::memory_order_relaxed),
                                      progress_.foldersVisited.load(std::memory_order_relaxed));
        std::fprintf(out_, "\033[K%s\r", line.c_str());
        std::fflush(out_);
        shown_ = true;
    } while (!wake_.wait_for(lock, timing_.interval, [this] { return done_; }));
    if (shown_) {
        std::fputs("\033[K", out_);
        std::fflush(out_);
    }
}

}  // namespace tw::cli
