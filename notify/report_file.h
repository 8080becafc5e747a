#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_report.h"
#include "platform/commit.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// The column names joined by tabs. The seventh begins with a blank: spreadsheets and scripts
// that read existing reports know it that way.
inline constexpr std::string_view kReportHeader =
    "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent Path";

// The line that opens every block.
inline constexpr std::string_view kBlockOpening = " ";

// The report file: a header line, then one block per cycle with changes (a line holding one
// blank, then the report rows), every line ended by CR LF. The file only grows; one that
// log rotation emptied or put anew gets the header again with the next block.
//
// A block that cannot be written (the file is locked by another program, the disk is full)
// is held and written before the next one. Held blocks are kept in a hidden file beside the
// report, so that an Exit or a crash loses none of them: preparation at the next start
// writes them. Every write goes through a Commit, with the rest of a cycle's writes, so that a
// block is in the report or held, once. Used from one thread at a time.
class ReportFile final : public ChangeReport {
  public:
    explicit ReportFile(std::string programFolder);

    // Set at preparation: the program folder followed by "TWReport.txt".
    std::string ReportPath;

    // At start-up: creates the report file with its header line when it is missing (an
    // existing file is left as it is), then writes the blocks held by an earlier run.
    ReportOutcome prepare();

    // Appends `List4` (rows of eight tab-joined fields) as one block, after any held blocks,
    // while holding a flock on the file, as part of `commit`; what cannot be written is held,
    // in the same commit. Problems are also reported on standard error. Once the commit is
    // finished (or dropped), reloadHeld() takes the held blocks as it left them.
    ReportOutcome MakeTreewardenReport(const SpooledLines& List4, Commit& commit) override;
    // The same in a commit of its own.
    ReportOutcome MakeTreewardenReport(const SpooledLines& List4);
    void reloadHeld() override;

    // Tries the held blocks again now (for example at Exit).
    ReportOutcome writeHeld();

    std::size_t heldBlocks() const { return heldBlocks_; }
    // Where held blocks wait between runs: the file's name in the program folder, its path.
    static std::string heldName();
    std::string heldPath() const;

  private:
    ReportOutcome appendAlone(const SpooledLines* rows);
    ReportOutcome append(const SpooledLines* rows, Commit& commit);
    ReportOutcome hold(const SpooledLines* rows, ReportOutcome outcome, Commit& commit);
    // Calls line(text) for what an append writes: the header of a new file, the held
    // blocks, and the block of `rows` when there are rows.
    template <typename Line>
    IoResult forEachLine(bool header, const SpooledLines* rows, Line line) const;
    void loadHeld();

    std::string programFolder_;
    std::vector<std::string> held_;  // whole lines, each block opened by kBlockOpening
    std::size_t heldBlocks_ = 0;
};

}  // namespace tw
