/*
 * Counts report rows by day and action, either one at a time through DayTally::add() or in one
 * backward pass over the file in tallyDays(). Both turn Period To into a day with changeDay() and
 * the action word into an array index with actionIndex(). The pass relies on rows standing in time
 * order, so it ends at the first day before the one asked for. The tally may hold partial counts
 * unless `complete` is set.
 */
#include "notify/report_tally.h"

#include <sys/stat.h>

#include "platform/backward_line_reader.h"
#include "platform/data_file.h"
#include "platform/timestamp.h"

namespace tw {
namespace {

// Lines between two looks at the stop flag.
constexpr unsigned kLinesPerLook = 4096;

// The words of the Action column, as either report writes them.
constexpr std::array<std::string_view, kReportActions> kActionWords = {
    "Added", "Deleted", "Moved", "Copied", "Modified", "Permissions", "Owner"};

}  // namespace

std::string_view reportAction(std::size_t index) {
    return kActionWords.at(index);
}

// Matches the whole word, case included: "Moved" gives 2, "moved" gives nothing.
std::optional<std::size_t> actionIndex(std::string_view action) {
    for (std::size_t i = 0; i < kReportActions; ++i) {
        if (reportAction(i) == action) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::sys_days> changeDay(std::string_view periodTo) {
    const auto parts = readTimestamp(periodTo);
    if (!parts) {
        return std::nullopt;
    }
    return std::chrono::sys_days(parts->date);
}

void DayTally::add(std::string_view action, std::string_view periodTo,
                   std::chrono::sys_days firstDay) {
    const auto index = actionIndex(action);
    const auto day = changeDay(periodTo);
    if (index && day && *day >= firstDay) {
        ++days[*day][*index];
    }
}

std::uint64_t DayTally::count(std::chrono::sys_days day, std::size_t action) const {
    const auto found = days.find(day);
    return found == days.end() ? 0 : found->second[action];
}

TallyResult tallyDays(const std::string& path, const FileIdentity& identity, std::uint64_t end,
                      std::chrono::sys_days firstDay, const std::atomic<bool>& stop) {
    TallyResult result;
    const OpenDataFile data = openDataFile(path, DataFileAccess::Read);
    if (!data.opened()) {
        result.error = data.error;
        return result;
    }
    struct stat info {};
    // The path may lead to another file by now, or to one shorter than `end`. Growth past `end` is
    // fine, as those rows are not read. `error` is left untouched here, so `complete` alone tells.
    if (::fstat(data.file.get(), &info) != 0 ||
        FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)} != identity ||
        static_cast<std::uint64_t>(info.st_size) < end) {
        return result;
    }
    BackwardLineReader lines(data.file.get(), end, path);
    std::string_view line;
    std::uint64_t offset = 0;
    unsigned sinceLook = 0;
    // The rows of a block share their Period To: its day is read once.
    std::string periodTo;
    std::optional<std::chrono::sys_days> day;
    DayTally::Counts* counts = nullptr;
    while (lines.previous(line, offset)) {
        if (++sinceLook == kLinesPerLook) {
            sinceLook = 0;
            if (stop.load(std::memory_order_relaxed)) {
                return result;
            }
        }
        if (!isReportRow(line)) {
            continue;
        }
        if (const std::string_view text = reportField(line, ReportColumn::PeriodTo);
            text != periodTo) {
            periodTo.assign(text);
            day = changeDay(periodTo);
            if (day && *day < firstDay) {
                // With `firstDay` the 10th, rows of the 12th, 11th and 9th end the pass at the
                // 9th, and the result is still complete.
                break;
            }
            // The pointer stays valid while days are added, as std::map does not move its
            // elements. A new day starts with zero counts; rows without a readable day are skipped
            // through the null pointer.
            counts = day ? &result.tally.days[*day] : nullptr;
        }
        if (const auto index = actionIndex(reportField(line, ReportColumn::Action));
            index && counts != nullptr) {
            ++(*counts)[*index];
        }
    }
    result.error = lines.error();
    result.complete = result.error.ok();
    return result;
}

}  // namespace tw
