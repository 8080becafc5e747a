#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"

namespace tw {

// The report's columns, in the order of its header.
enum class ReportColumn {
    Action,
    DirTo,
    DirFrom,
    FileName,
    FileExtn,
    PeriodFrom,
    PeriodTo,
    ParentPath
};
inline constexpr std::size_t kReportColumns = 8;

// One field of a report row: what stands between the tabs before and after it. The last
// column takes the rest of the line; a missing field is empty.
std::string_view reportField(std::string_view line, ReportColumn column);

// Whether a line of the report is a row: not the header, not the line that opens a block,
// not empty.
bool isReportRow(std::string_view line);

// One row of the report as it stands in the file, in either of its two shapes: by name a
// folder is its own name after one blank (" Docs"); precise, a path from the monitored
// directory ("Docs/2024", "." for the directory itself).
struct ReportRow {
    std::array<std::string, kReportColumns> fields;  // the bytes as written
    std::int64_t block = 0;    // the block it belongs to: a later block has a higher number
    std::uint64_t offset = 0;  // where its line begins in the file

    const std::string& field(ReportColumn column) const {
        return fields[static_cast<std::size_t>(column)];
    }
    // A row of the report by name: its folders open with a blank.
    bool byName() const;
    // A folder column without the blank that opens it by name.
    std::string_view folder(ReportColumn column) const;
    // The file's name, its two columns put back together ("notes.txt").
    std::string name() const;
    // The folder the file is in now (for a deleted one, was in) followed by its name. By name
    // that folder is only the folder's own name ("Docs/notes.txt"), which is all the row holds.
    std::string path() const;
};

ReportRow makeReportRow(std::string_view line, std::int64_t block, std::uint64_t offset);

// What a read of the report came to.
struct ReportPage {
    std::vector<ReportRow> rows;  // the newest first
    // The file is not the one read before (it was truncated, rewritten, replaced or rotated
    // away, or it grew by more than is followed row by row): the rows read before do not
    // belong to it, and these are the newest rows of the file that stands there now.
    bool restarted = false;
    IoResult error;
};

// The file a read relies on.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Reads the report from its end: the newest rows first, older ones page by page, and the rows
// appended while it is followed. A last line without its line end is one still being
// written: it is left for a later read. The file is opened for each read, as a data file
// (never through a link), so a report rotated away is noticed and read again at its new start.
class ReportReader {
  public:
    explicit ReportReader(std::string path);

    // Up to `count` rows older than every row given so far, the newest first.
    ReportPage older(std::size_t count);
    // The rows appended since the last read. When the file is not the one read before, the
    // newest `count` rows of the file now there, with `restarted` set.
    ReportPage newer(std::size_t count);

    // Every row of the file has been given.
    bool reachedStart() const { return started_ && olderEnd_ == 0; }
    // The end of the file as the latest (re)start found it, and that file: the rows before it
    // come from older(), the rows after it from newer().
    std::uint64_t startEnd() const { return startEnd_; }
    const FileIdentity& identity() const { return identity_; }
    const std::string& path() const { return path_; }

  private:
    struct OpenReport;
    OpenReport open() const;
    bool isAnotherFile(const OpenReport& report) const;
    ReportPage start(const OpenReport& report, std::size_t count);
    ReportPage readOlder(const OpenReport& report, std::size_t count);

    std::string path_;
    bool started_ = false;
    FileIdentity identity_;
    std::uint64_t startEnd_ = 0;
    std::uint64_t olderEnd_ = 0;    // the rows before it are still to read
    std::uint64_t newerStart_ = 0;  // the rows from here on are still to follow
    std::int64_t olderBlock_ = 0;   // the block of the rows just before olderEnd_
    std::int64_t newerBlock_ = 0;   // the block of the rows just before newerStart_
};

}  // namespace tw
