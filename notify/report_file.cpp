#include "notify/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/data_file.h"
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
    // An existing report is left as it is. Anything but a regular file in its place is
    // named now rather than at the first block: the append below refuses it.
    if (heldBlocks_ == 0 && openDataFile(ReportPath, DataFileAccess::Read).opened()) {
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

    OpenDataFile report = openDataFile(ReportPath, DataFileAccess::Append);
    if (!report.opened()) {
        return failed(std::move(*report.error));
    }
    const FileDescriptor file = std::move(report.file);
    const bool created = report.created;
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
