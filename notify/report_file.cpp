#include "notify/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/directory_lookup.h"
#include "platform/file_lock.h"
#include "platform/line_reader.h"
#include "platform/line_writer.h"

namespace tw {
namespace {

std::string blocks(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

  private:
    int fd_;
};

// Opens the report for appending; creates it (and says so) when it is missing.
int openForAppend(const std::string& path, bool& created) {
    created = false;
    // O_NONBLOCK: a FIFO put in the file's place must not hang the cycle.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = retryOnInterrupt([&] { return ::open(path.c_str(), kFlags); });
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        fd =
            retryOnInterrupt([&] { return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666); });
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) {
            return fd;
        }
        // Another writer created it in between: open theirs.
    }
    return -1;
}

}  // namespace

std::string ReportOutcome::describe(const std::string& reportPath) const {
    switch (state) {
        case State::Written:
            return blocksWritten == 0 ? "the report file " + reportPath + " is ready"
                                      : blocks(blocksWritten) + " written to " + reportPath;
        case State::Locked:
            return "the report file " + reportPath + " is in use by another program; " +
                   blocks(blocksHeld) + " kept for the next write";
        case State::Failed:
            return "cannot write the report file (" +
                   (error ? error->describe() : std::string("unknown error")) + "); " +
                   blocks(blocksHeld) + " kept for the next write";
    }
    return {};
}

ReportFile::ReportFile(std::string programFolder)
    : ReportPath(programFolder + std::string(kReportFileName)),
      programFolder_(std::move(programFolder)) {}

std::string ReportFile::heldPath() const {
    // Hidden, so that a scan of a tree holding the program folder never tracks it.
    return programFolder_ + "." + std::string(kReportFileName) + ".held";
}

ReportOutcome ReportFile::prepare() {
    ReportPath = programFolder_ + std::string(kReportFileName);
    removeStaleTemporaries(heldPath());
    if (heldBlocks_ == 0) {
        loadHeld();
    }
    if (directoryLookup(ReportPath, kNormalLookup) && heldBlocks_ == 0) {
        return ReportOutcome{};
    }
    return append(nullptr);
}

ReportOutcome ReportFile::MakeTreewardenReport(const SpooledLines& List4) {
    return append(List4.empty() ? nullptr : &List4);
}

ReportOutcome ReportFile::writeHeld() {
    if (heldBlocks_ == 0) {
        return ReportOutcome{};
    }
    return append(nullptr);
}

ReportOutcome ReportFile::append(const SpooledLines* rows) {
    if (FileLocked(ReportPath)) {
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Locked;
        return hold(rows, outcome);
    }
    const auto failed = [&](IoError error) {
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Failed;
        outcome.error = std::move(error);
        return hold(rows, outcome);
    };

    bool created = false;
    const FileDescriptor file(openForAppend(ReportPath, created));
    if (file.get() < 0) {
        return failed(lastIoError("open", ReportPath));
    }
    const ExclusiveFileLock lock(file.get());
    if (!lock.held()) {
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Locked;
        return hold(rows, outcome);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return failed(lastIoError("stat", ReportPath));
    }

    LineWriter out(file.get(), ReportPath);
    if (created) {
        out.writeLine(kReportHeader);
    }
    for (const auto& line : held_) {
        out.writeLine(line);
    }
    IoResult error;
    if (rows != nullptr) {
        out.writeLine(kBlockOpening);
        error = rows->forEach([&](std::string_view row) { out.writeLine(row); });
    }
    if (!error) {
        error = out.flush();
    }
    if (!error && ::fdatasync(file.get()) != 0) {
        error = lastIoError("sync", ReportPath);
    }
    if (error) {
        // Cut the file back, so that no partial row stays behind to be read as a change.
        if (created) {
            ::unlink(ReportPath.c_str());
        } else if (::ftruncate(file.get(), info.st_size) != 0) {
            reportProblem("cannot cut the report file " + ReportPath +
                          " back after a failed write; its last line may be incomplete");
        }
        return failed(std::move(*error));
    }

    ReportOutcome outcome;
    outcome.blocksWritten = heldBlocks_ + (rows != nullptr ? 1 : 0);
    if (heldBlocks_ > 0) {
        held_.clear();
        heldBlocks_ = 0;
        saveHeld();
    }
    return outcome;
}

ReportOutcome ReportFile::hold(const SpooledLines* rows, ReportOutcome outcome) {
    if (rows != nullptr) {
        held_.emplace_back(kBlockOpening);
        rows->forEach([&](std::string_view row) { held_.emplace_back(row); });
        ++heldBlocks_;
        saveHeld();
    }
    outcome.blocksHeld = heldBlocks_;
    reportProblem(outcome.describe(ReportPath));
    return outcome;
}

void ReportFile::loadHeld() {
    const std::string path = heldPath();
    if (!directoryLookup(path, kHidden)) {
        return;
    }
    LineReader reader(path);
    std::string_view line;
    while (reader.next(line)) {
        if (line == kBlockOpening) {
            ++heldBlocks_;
        } else if (held_.empty()) {
            // Rows without their opening line: give them one rather than join them to the
            // block before.
            held_.emplace_back(kBlockOpening);
            ++heldBlocks_;
        }
        held_.emplace_back(line);
    }
    if (reader.error()) {
        reportProblem("cannot read the held report blocks: " + reader.error()->describe());
    }
}

void ReportFile::saveHeld() {
    const std::string path = heldPath();
    if (heldBlocks_ == 0) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            reportProblem("cannot remove " + path +
                          " after writing its blocks; they may be written twice");
        }
        return;
    }
    AtomicFileWriter writer(path);
    for (const auto& line : held_) {
        writer.writeLine(line);
    }
    if (const IoResult error = writer.commit()) {
        reportProblem("cannot keep the held report blocks on disk (" + error->describe() +
                      "); they are lost if the program ends before the report can be written");
    }
}

}  // namespace tw
