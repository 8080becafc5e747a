#include "notify/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/data_file.h"
#include "platform/diagnostics.h"
#include "platform/directory_lookup.h"
#include "platform/file_lock.h"
#include "platform/line_reader.h"
#include "platform/line_writer.h"

namespace tw {

ReportFile::ReportFile(std::string programFolder)
    : ReportPath(programFolder + std::string(kReportFileName)),
      programFolder_(std::move(programFolder)) {}

std::string ReportFile::heldName() {
    return std::string(kHeldReportFileName);
}

std::string ReportFile::heldPath() const {
    return programFolder_ + heldName();
}

ReportOutcome ReportFile::prepare() {
    ReportPath = programFolder_ + std::string(kReportFileName);
    // A cycle that a crash cut short is settled first: its block is in the report and the
    // rest is put in place, or it is not and its changes come again.
    recoverCommit(programFolder_);
    removeStaleTemporaries(heldPath());
    reloadHeld();
    // An existing report is left as it is. Anything but a regular file in its place is
    // named now rather than at the first block: the append below refuses it.
    if (heldBlocks_ == 0 && openDataFile(ReportPath, DataFileAccess::Read).opened()) {
        return ReportOutcome{};
    }
    return appendAlone(nullptr);
}

ReportOutcome ReportFile::MakeTreewardenReport(const SpooledLines& List4) {
    return appendAlone(List4.empty() ? nullptr : &List4);
}

ReportOutcome ReportFile::MakeTreewardenReport(const SpooledLines& List4, Commit& commit) {
    return append(List4.empty() ? nullptr : &List4, commit);
}

ReportOutcome ReportFile::writeHeld() {
    if (heldBlocks_ == 0) {
        return ReportOutcome{};
    }
    return appendAlone(nullptr);
}

void ReportFile::reloadHeld() {
    held_.clear();
    heldBlocks_ = 0;
    loadHeld();
}

ReportOutcome ReportFile::appendAlone(const SpooledLines* rows) {
    Commit commit(programFolder_);
    ReportOutcome outcome = append(rows, commit);
    IoResult error = commit.finish();
    if (error.ok()) {
        reloadHeld();
        outcome.blocksHeld = heldBlocks_;
        return outcome;
    }
    // Nothing of it is on disk: the block waits here with the held ones for the next write.
    if (rows != nullptr) {
        held_.emplace_back(kBlockOpening);
        rows->forEach([&](std::string_view row) { held_.emplace_back(row); });
        ++heldBlocks_;
    }
    outcome.state = ReportOutcome::State::Failed;
    outcome.blocksWritten = 0;
    outcome.blocksHeld = heldBlocks_;
    outcome.error = std::move(error);
    reportError(outcome.describe(ReportPath) +
                "; they are lost if the program ends before the report can be written");
    return outcome;
}

template <typename Line>
IoResult ReportFile::forEachLine(bool header, const SpooledLines* rows, Line line) const {
    if (header) {
        line(kReportHeader);
    }
    for (const auto& held : held_) {
        line(held);
    }
    if (rows == nullptr) {
        return {};
    }
    line(kBlockOpening);
    return rows->forEach(line);
}

ReportOutcome ReportFile::append(const SpooledLines* rows, Commit& commit) {
    if (FileLocked(ReportPath)) {
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Locked;
        return hold(rows, outcome, commit);
    }
    const auto failed = [&](IoError error) {
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Failed;
        outcome.error = std::move(error);
        return hold(rows, outcome, commit);
    };

    OpenDataFile report = openDataFile(ReportPath, DataFileAccess::Append);
    if (!report.opened()) {
        return failed(std::move(report.error.error()));
    }
    const FileDescriptor file = std::move(report.file);
    const bool created = report.created;
    // A file made here and not written is taken away again: the next write makes it anew,
    // with its header.
    const auto undoCreation = [&] {
        if (created) {
            ::unlink(ReportPath.c_str());
        }
    };
    const ExclusiveFileLock lock(file.get());
    if (!lock.held()) {
        undoCreation();
        ReportOutcome outcome;
        outcome.state = ReportOutcome::State::Locked;
        return hold(rows, outcome, commit);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        undoCreation();
        return failed(lastIoError("stat", ReportPath));
    }

    // An empty report gets its header first, whoever emptied it (logrotate's copytruncate,
    // or its create making a new empty file), so that every report file starts with it. The
    // header goes in the same append as the block: a crash takes both out again, or neither.
    const bool header = created || info.st_size == 0;

    // What is to be appended, told to the commit before a byte of it is written.
    WrittenContent block;
    Crc32 checksum;
    IoResult error = forEachLine(header, rows, [&](std::string_view line) {
        checksum.add(line);
        checksum.add("\r\n");
        block.length += line.size() + 2;
    });
    block.checksum = checksum.value();
    if (block.length == 0) {
        return ReportOutcome{};  // nothing held, nothing new: the file stays as it is
    }
    if (error.ok()) {
        error = commit.beginAppend(std::string(kReportFileName),
                                   static_cast<std::uint64_t>(info.st_size), block, created);
        if (!error.ok()) {
            undoCreation();
            return failed(std::move(error.error()));
        }
    }

    LineWriter out(file.get(), ReportPath);
    if (error.ok()) {
        error = forEachLine(header, rows, [&](std::string_view line) { out.writeLine(line); });
    }
    if (error.ok()) {
        error = out.flush();
    }
    if (error.ok() && ::fdatasync(file.get()) != 0) {
        error = lastIoError("sync", ReportPath);
    }
    if (!error.ok()) {
        // Cut the file back, so that no partial row stays behind to be read as a change.
        if (created) {
            ::unlink(ReportPath.c_str());
        } else if (::ftruncate(file.get(), info.st_size) != 0) {
            reportError("cannot cut the report file " + ReportPath +
                        " back after a failed write; its last line may be incomplete");
        }
        commit.appendUndone();
        return failed(std::move(error.error()));
    }

    ReportOutcome outcome;
    outcome.blocksWritten = heldBlocks_ + (rows != nullptr ? 1 : 0);
    if (heldBlocks_ > 0) {
        commit.remove(heldName());  // they are in the report now, in the same step
    }
    return outcome;
}

ReportOutcome ReportFile::hold(const SpooledLines* rows, ReportOutcome outcome, Commit& commit) {
    outcome.blocksHeld = heldBlocks_;
    if (rows != nullptr) {
        // The held blocks with this one, kept beside the report in the same step as the rest
        // of the cycle's writes.
        AtomicFileWriter& writer = commit.replace(heldName());
        for (const auto& line : held_) {
            writer.writeLine(line);
        }
        writer.writeLine(kBlockOpening);
        rows->forEach([&](std::string_view row) { writer.writeLine(row); });
        ++outcome.blocksHeld;
    }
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
    if (!reader.error().ok()) {
        reportError("cannot read the held report blocks: " + reader.error()->describe());
    }
}

}  // namespace tw
