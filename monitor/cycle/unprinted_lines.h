#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// The notification lines of a cycle whose program prints them (treewarden-cli on standard
// output, which cron mails), kept beside the commit record from the cycle's commit until they
// are printed: a run killed after its commit has them printed by the next start. They are kept
// as they are rather than made again from the report block, whose rows keep only the first
// and last pieces of a name (SplitFileName) and no tab.

// The file's content: the time of the cycle, then its lines, each ended by CR LF.
void writeUnprintedLines(AtomicFileWriter& writer, std::string_view takenAt,
                         const SpooledLines& List3);

// What a run left unprinted in `programFolder`: the time of its cycle and its lines, each
// ended by "\n".
struct UnprintedLines {
    std::string takenAt;
    std::string lines;
    // "finishing the check of 18/12/2026 10:00 that was cut short: its changes follow"
    std::string notice() const;
};
// Nothing when no run left lines (or the file cannot be read, which is said).
std::optional<UnprintedLines> readUnprintedLines(const std::string& programFolder);

// The lines were printed: the file goes.
void forgetUnprintedLines(const std::string& programFolder);

}  // namespace tw
