#pragma once

#include <cstddef>
#include <string>

#include "platform/commit.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// What one write of report blocks came to.
struct ReportOutcome {
    enum class State {
        Written,  // every block, held ones first, is in the report
        Locked,   // another program holds the report: the blocks wait for the next write
        Failed,   // the write failed; nothing partial is left and the blocks wait
    };
    State state = State::Written;
    std::size_t blocksWritten = 0;  // by this call, held ones included
    std::size_t blocksHeld = 0;     // still waiting after this call
    IoResult error;                 // why it Failed

    bool written() const { return state == State::Written; }
    // In plain words, for a message to the user.
    std::string describe(const std::string& reportPath) const;
};

// Where a comparison cycle's report rows go: one block per cycle with changes, written as part
// of the cycle's commit, so that the block and the new baseline are kept together, once. The
// report file (notify/report_file.h) is one; the cycle knows it by this alone.
class ChangeReport {
  public:
    virtual ~ChangeReport() = default;

    // Appends `List4` (rows of eight tab-joined fields) as one block, as part of `commit`;
    // what cannot be written is held for the next write, in the same commit.
    virtual ReportOutcome MakeTreewardenReport(const SpooledLines& List4, Commit& commit) = 0;
    // Once that commit is finished or dropped: takes the held blocks as it left them.
    virtual void reloadHeld() = 0;
};

}  // namespace tw
