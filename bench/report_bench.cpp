// The Changes window on a report of 1 GB: the time to its newest page, from the page cache
// and from the disk, as the core reads it and as the window shows it; a page further back;
// a look for appended rows; and the count per day behind the chart, over its 30 days and
// over the whole report. The report is generated once under benchFolder(): a year of
// periods ending today, blocks of 1 to 200 rows in both shapes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "notify/report_reader.h"
#include "notify/report_tally.h"
#include "platform/file_descriptor.h"
#include "platform/timestamp.h"
#include "tree_generator.h"
#include "ui/changes_chart.h"
#include "ui/changes_window.h"

namespace tw::bench {
namespace {

constexpr std::uintmax_t kReportBytes = std::uintmax_t{1} << 30;
constexpr int kDays = 365;

// About 300 blocks a day: one every four minutes.
std::string stamp(QDate day, int block) {
    const int minute = std::min(block * 4, 24 * 60 - 1);
    char time[8];
    std::snprintf(time, sizeof time, " %02d:%02d", minute / 60, minute % 60);
    return day.toString(QStringLiteral("dd/MM/yyyy")).toStdString() + time;
}

// Generated once per bench folder; a report of another size is made anew.
const std::string& reportPath() {
    static const std::string path = [] {
        const std::string where = benchFolder() + "/report";
        std::string file = where + "/TWReport.txt";
        std::error_code missing;
        if (const auto size = std::filesystem::file_size(file, missing);
            !missing && size >= kReportBytes) {
            return file;
        }
        std::filesystem::create_directories(where);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent "
               "Path\r\n";
        std::mt19937 random(25);
        const char* const actions[] = {"Added",  "Deleted",  "Moved",
                                       "Copied", "Modified", "Permissions"};
        const std::uintmax_t perDay = kReportBytes / kDays;
        const QDate today = QDate::currentDate();
        std::uintmax_t written = 0;
        for (int ago = kDays - 1; ago >= 0; --ago) {
            const QDate day = today.addDays(-ago);
            const auto dayEnd = static_cast<std::uintmax_t>(kDays - ago) * perDay;
            for (int number = 0; written < dayEnd; ++number) {
                const bool byName = ago % 7 == 0;
                const std::string period = stamp(day, number) + "\t" + stamp(day, number + 1);
                std::string block = " \r\n";
                for (auto rows = random() % 200 + 1; rows > 0; --rows) {
                    const std::string folder = (byName ? " Folder" : "Photos/2024/Folder") +
                                               std::to_string(random() % 5000);
                    const char* action = actions[random() % 6];
                    block.append(action).append("\t").append(folder).append("\t");
                    block.append(std::string(action) == "Added" ? "" : folder).append("\t");
                    block.append("file")
                        .append(std::to_string(random() % 100000))
                        .append("\tjpg\t");
                    block.append(period).append("\t/home/me/Pictures\r\n");
                }
                out << block;
                written += block.size();
            }
        }
        return file;
    }();
    return path;
}

// Takes the report out of the page cache, as after a restart of the machine.
void dropFromCache(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

void newestPage(benchmark::State& state, bool cold) {
    const std::string& path = reportPath();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache(path);
            state.ResumeTiming();
        }
        ReportReader reader(path);
        const ReportPage page = reader.older(ChangesWindow::kPageRows);
        benchmark::DoNotOptimize(page.rows.data());
        if (page.rows.size() != ChangesWindow::kPageRows) {
            state.SkipWithError("the newest page is not whole");
        }
    }
    state.counters["report_MB"] =
        static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

void BM_NewestPage(benchmark::State& state) {
    newestPage(state, false);
}
BENCHMARK(BM_NewestPage)->Unit(benchmark::kMillisecond);

void BM_NewestPageFromDisk(benchmark::State& state) {
    newestPage(state, true);
}
BENCHMARK(BM_NewestPageFromDisk)->Unit(benchmark::kMillisecond);

// The window made and shown, with the newest rows in its table (its count per day starts
// on a thread of its own and is stopped when the window goes).
void BM_ChangesWindowShowsNewestRows(benchmark::State& state) {
    const std::string& path = reportPath();
    for (auto _ : state) {
        ChangesWindow window(path);
        window.show();
        if (window.model().rowCount() == 0) {
            state.SkipWithError("no rows shown");
        }
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChangesWindowShowsNewestRows)->Unit(benchmark::kMillisecond);

// One page further back, as a scroll to the bottom of the table asks for it.
void BM_OlderPage(benchmark::State& state) {
    ReportReader reader(reportPath());
    for (auto _ : state) {
        const ReportPage page = reader.older(ChangesWindow::kPageRows);
        benchmark::DoNotOptimize(page.rows.data());
    }
}
BENCHMARK(BM_OlderPage)->Unit(benchmark::kMillisecond);

// What the window does once a second while it is shown, when nothing was appended.
void BM_LookForAppendedRows(benchmark::State& state) {
    ReportReader reader(reportPath());
    reader.older(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.newer(ChangesWindow::kPageRows).rows.size());
    }
}
BENCHMARK(BM_LookForAppendedRows)->Unit(benchmark::kMicrosecond);

void tally(benchmark::State& state, int days) {
    ReportReader reader(reportPath());
    reader.older(1);
    const std::atomic<bool> stop = false;
    const auto firstDay = tallyDay(QDate::currentDate().addDays(1 - days));
    for (auto _ : state) {
        const TallyResult result =
            tallyDays(reader.path(), reader.identity(), reader.startEnd(), firstDay, stop);
        if (!result.complete) {
            state.SkipWithError("the count did not end");
        }
        std::uint64_t rows = 0;
        for (const auto& [day, counts] : result.tally.days) {
            for (const auto n : counts) {
                rows += n;
            }
        }
        state.counters["rows"] = static_cast<double>(rows);
    }
}

// The chart's 30 days, about a twelfth of the report.
void BM_CountThirtyDays(benchmark::State& state) {
    tally(state, ChangesChart::kDays);
}
BENCHMARK(BM_CountThirtyDays)->Unit(benchmark::kMillisecond);

// A report whose every row is of the last 30 days: the count reads all of it.
void BM_CountWholeReport(benchmark::State& state) {
    tally(state, kDays + 1);
}
BENCHMARK(BM_CountWholeReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
