/*
 * Reads the report in two directions from one point, the end of the last whole line, and remembers
 * the place as byte offsets between calls. older() moves olderEnd_ down towards the header and
 * newer() moves newerStart_ up past what was appended, while start() sets both to the same place.
 * Both calls open the file anew and ask isAnotherFile() whether the remembered offsets still hold;
 * if not, they begin again through start(). The text helpers at the top split a line into the
 * fields of a ReportRow and put names and paths back together.
 */
#include "notify/report_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "notify/report_file.h"
#include "platform/backward_line_reader.h"
#include "platform/data_file.h"
#include "platform/file_descriptor.h"

namespace tw {
namespace {

// More than this appended between two reads is not followed row by row: the reading starts
// again from the new end, as for a file of its own.
constexpr std::uint64_t kFollowedGrowth = 8 << 20;
constexpr std::size_t kTailChunk = std::size_t{64} * 1024;

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

ReportPage failedPage(IoResult error) {
    ReportPage page;
    page.error = std::move(error);
    return page;
}

// Fills the whole of `bytes`, whose size on entry says how much to read. pread may return less
// than asked, so it goes on from what it has got.
IoResult readAt(int fd, std::string& bytes, std::uint64_t from, const std::string& path) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto read = retryOnInterrupt([&] {
            return ::pread(fd, bytes.data() + got, bytes.size() - got,
                           static_cast<off_t>(from + got));
        });
        if (read < 0) {
            return lastIoError("read", path);
        }
        // The size was taken before the read, so an early end means the file was cut since;
        // without this error the rest of the buffer would pass as text made of zero bytes.
        if (read == 0) {
            return IoError{"read", path, 0, "the file became shorter while it was read"};
        }
        got += static_cast<std::size_t>(read);
    }
    return {};
}

}  // namespace

std::string_view reportField(std::string_view line, ReportColumn column) {
    const auto index = static_cast<std::size_t>(column);
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const auto tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            return {};
        }
        start = tab + 1;
    }
    if (index + 1 == kReportColumns) {
        return line.substr(start);
    }
    // With no further tab, npos - start is still longer than what is left, and substr stops at the
    // end of the line.
    return line.substr(start, line.find('\t', start) - start);
}

bool isReportRow(std::string_view line) {
    return !line.empty() && line != kBlockOpening && line != kReportHeader;
}

ReportRow makeReportRow(std::string_view line, std::int64_t block, std::uint64_t offset) {
    ReportRow row;
    for (std::size_t i = 0; i < kReportColumns; ++i) {
        row.fields[i] = reportField(line, static_cast<ReportColumn>(i));
    }
    row.block = block;
    row.offset = offset;
    return row;
}

bool ReportRow::byName() const {
    return field(ReportColumn::DirTo).starts_with(' ') ||
           field(ReportColumn::DirFrom).starts_with(' ');
}

std::string_view ReportRow::folder(ReportColumn column) const {
    std::string_view text = field(column);
    if (text.starts_with(' ')) {
        text.remove_prefix(1);
    }
    return text;
}

std::string ReportRow::name() const {
    std::string whole = field(ReportColumn::FileName);
    // Without an extension no dot is added, so "Makefile" stays as it is.
    if (const std::string& extension = field(ReportColumn::FileExtn); !extension.empty()) {
        whole.append(".").append(extension);
    }
    return whole;
}

std::string ReportRow::path() const {
    const std::string_view folder = field(ReportColumn::DirTo).empty()
                                        ? this->folder(ReportColumn::DirFrom)
                                        : this->folder(ReportColumn::DirTo);
    std::string whole = name();
    if (folder.empty() || folder == ".") {
        return whole;
    }
    if (whole.empty()) {
        return std::string(folder);
    }
    return std::string(folder).append("/").append(whole);
}

// Identity and size come from fstat on the open descriptor, so they describe the file that is read
// even if the path is renamed meanwhile.
struct ReportReader::OpenReport {
    FileDescriptor file;
    FileIdentity identity;
    std::uint64_t size = 0;
    IoResult error;
};

ReportReader::ReportReader(std::string path) : path_(std::move(path)) {}

ReportReader::OpenReport ReportReader::open() const {
    OpenReport report;
    OpenDataFile data = openDataFile(path_, DataFileAccess::Read);
    if (!data.opened()) {
        report.error = std::move(data.error);
        return report;
    }
    struct stat info {};
    if (::fstat(data.file.get(), &info) != 0) {
        report.error = lastIoError("stat", path_);
        return report;
    }
    report.file = std::move(data.file);
    report.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    report.size = static_cast<std::uint64_t>(info.st_size);
    return report;
}

// Another file, or the same one cut short or written over: the offsets read so far do not
// hold for it. A file that only grew still has a line end just before where following goes on.
bool ReportReader::isAnotherFile(const OpenReport& report) const {
    if (report.identity != identity_ || report.size < newerStart_) {
        return true;
    }
    if (newerStart_ == 0) {
        return false;
    }
    std::string before(1, '\0');
    // A failed read counts as another file too: start() then reads again and reports the error if
    // it lasts.
    return !readAt(report.file.get(), before, newerStart_ - 1, path_).ok() || !isLineEnd(before[0]);
}

ReportPage ReportReader::start(const OpenReport& report, std::size_t count) {
    // The end is just after the last line end: what follows it is a line still being written.
    std::uint64_t end = report.size;
    std::string chunk;
    bool found = false;
    while (end > 0 && !found) {
        const std::uint64_t size = std::min<std::uint64_t>(kTailChunk, end);
        chunk.assign(static_cast<std::size_t>(size), '\0');
        if (IoResult error = readAt(report.file.get(), chunk, end - size, path_); !error.ok()) {
            return failedPage(std::move(error));
        }
        const auto last = chunk.find_last_of("\r\n");
        found = last != std::string::npos;
        // With 100000 bytes the first chunk begins at 34464; a last line end at index 65000 in it
        // gives 99465. With none in the chunk, the search goes on below 34464.
        end = found ? end - size + last + 1 : end - size;
    }
    // Taken before started_ is set, so that a first read is not called a restart.
    const bool restarted = started_;
    started_ = true;
    identity_ = report.identity;
    startEnd_ = olderEnd_ = newerStart_ = end;
    // Block numbers count from here: the block at the end is 0, those before it go negative and
    // those appended later go positive.
    olderBlock_ = newerBlock_ = 0;
    ReportPage page = readOlder(report, count);
    page.restarted = restarted;
    return page;
}

ReportPage ReportReader::readOlder(const OpenReport& report, std::size_t count) {
    ReportPage page;
    BackwardLineReader lines(report.file.get(), olderEnd_, path_);
    std::string_view line;
    std::uint64_t offset = 0;
    std::uint64_t before = lines.position();
    // On past the lines that are no rows after the last row of the page, so that a report
    // read to its header says so at once.
    while (lines.previous(line, offset)) {
        // Going backwards, the opening line comes after the rows of its block, so the rows met
        // next belong to the block before.
        if (line == kBlockOpening) {
            --olderBlock_;
        } else if (isReportRow(line)) {
            // `before` is not moved for this row, so the next page begins with it.
            if (page.rows.size() == count) {
                break;
            }
            page.rows.push_back(makeReportRow(line, olderBlock_, offset));
        }
        before = lines.position();
    }
    // Also set after a failed read: the rows already in the page are not given twice.
    olderEnd_ = before;
    page.error = lines.error();
    return page;
}

ReportPage ReportReader::older(std::size_t count) {
    OpenReport report = open();
    if (!report.error.ok()) {
        return failedPage(std::move(report.error));
    }
    if (!started_ || isAnotherFile(report)) {
        return start(report, count);
    }
    return readOlder(report, count);
}

ReportPage ReportReader::newer(std::size_t count) {
    OpenReport report = open();
    if (!report.error.ok()) {
        return failedPage(std::move(report.error));
    }
    // isAnotherFile() has ruled out a size below newerStart_, so the unsigned subtraction cannot
    // wrap.
    if (!started_ || isAnotherFile(report) || report.size - newerStart_ > kFollowedGrowth) {
        ReportPage page = start(report, count);
        page.restarted = true;
        return page;
    }
    // `count` does not limit this page: newerStart_ passes every row read here, so one left out
    // would never be given.
    ReportPage page;
    std::string bytes(static_cast<std::size_t>(report.size - newerStart_), '\0');
    if (page.error = readAt(report.file.get(), bytes, newerStart_, path_); !page.error.ok()) {
        return page;
    }
    const auto last = bytes.find_last_of("\r\n");
    if (last == std::string::npos) {
        return page;  // no line is whole yet
    }
    const std::string_view whole = std::string_view(bytes).substr(0, last + 1);
    std::size_t start = 0;
    while (start < whole.size()) {
        // Each CR LF yields an empty line between its two bytes, which isReportRow() drops. The
        // same holds when a read ends between them and the next begins with the LF.
        const auto end = whole.find_first_of("\r\n", start);
        const std::string_view line = whole.substr(start, end - start);
        if (line == kBlockOpening) {
            ++newerBlock_;
        } else if (isReportRow(line)) {
            page.rows.push_back(makeReportRow(line, newerBlock_, newerStart_ + start));
        }
        start = end + 1;
    }
    // Moved only after the loop, since the row offsets are counted from the old value: from 500, a
    // blank with CR LF puts the next row at 503.
    newerStart_ += whole.size();
    std::reverse(page.rows.begin(), page.rows.end());
    return page;
}

}  // namespace tw
