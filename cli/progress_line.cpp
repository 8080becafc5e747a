/*
 * Shows progress from a thread of its own, which asks a text function for the line and rewrites it
 * until the destructor stops it. The mutex guards the done flag, and the condition variable makes
 * both waits end early.
 */
#include "cli/progress_line.h"

#include <unistd.h>

namespace tw::cli {

namespace {

// Holds a reference: the counters must outlive the ProgressLine. Relaxed loads suffice, since the
// two numbers are only displayed.
ProgressLine::Text scanText(const ScanProgress& progress) {
    return [&progress] {
        return ProgressLine::text(progress.entriesFound.load(std::memory_order_relaxed),
                                  progress.foldersVisited.load(std::memory_order_relaxed));
    };
}

// "0.4 MB", "12.0 MB", "4.5 GB": one decimal, the unit that keeps the number short.
std::string byteText(std::uint64_t bytes, bool gigabytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (gigabytes ? 1e9 : 1e6));
    return text;
}

}  // namespace

ProgressLine::ProgressLine(const ScanProgress& progress, std::FILE* out)
    : ProgressLine(scanText(progress), out) {}

ProgressLine::ProgressLine(const ScanProgress& progress, std::FILE* out, Timing timing)
    : ProgressLine(scanText(progress), out, timing) {}

// Without a terminal no thread starts, so the text function is not called.
ProgressLine::ProgressLine(Text text, std::FILE* out) : text_(std::move(text)), out_(out) {
    if (::isatty(::fileno(out)) == 1) {
        thread_ = std::thread([this] { run(); });
    }
}

// The thread is the last member, so the mutex and the flags exist before run() uses them.
ProgressLine::ProgressLine(Text text, std::FILE* out, Timing timing)
    : text_(std::move(text)), out_(out), timing_(timing), thread_([this] { run(); }) {}

ProgressLine::~ProgressLine() {
    {
        // Set under the lock, so that run() cannot miss the wake-up between testing the flag and
        // falling asleep.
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

std::string ProgressLine::readingText(const DigestProgress& progress) {
    const std::uint64_t files = progress.filesTotal.load(std::memory_order_relaxed);
    if (files == 0) {
        return {};
    }
    const std::uint64_t bytes = progress.bytesTotal.load(std::memory_order_relaxed);
    // The total picks the unit for both numbers: 5 MB done of 4.5 GB reads "0.0 of 4.5 GB".
    const bool gigabytes = bytes >= 1'000'000'000;
    return "reading contents: " +
           std::to_string(progress.filesDone.load(std::memory_order_relaxed)) + " of " +
           std::to_string(files) + (files == 1 ? " file, " : " files, ") +
           byteText(progress.bytesDone.load(std::memory_order_relaxed), gigabytes) + " of " +
           byteText(bytes, gigabytes) + (gigabytes ? " GB" : " MB");
}

std::string ProgressLine::cycleText(const ScanProgress& scan, const DigestProgress& reading) {
    std::string line = readingText(reading);
    return line.empty() ? scanText(scan)() : line;
}

void ProgressLine::run() {
    std::unique_lock lock(mutex_);
    // Work that ends within the delay leaves here with nothing written.
    if (wake_.wait_for(lock, timing_.delay, [this] { return done_; })) {
        return;
    }
    // The first line comes right after the delay, the next ones an interval apart. The text
    // function runs with the mutex held, so a slow one holds up the destructor.
    do {
        // Erase to the end of the line and put the cursor back at its start: a problem line
        // printed meanwhile then writes over the progress instead of being appended to it.
        const std::string line = text_();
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
