/*
 * Gathers the data file names, defined by the modules that use them, into one shared list.
 */
#include "monitor/data_files.h"

#include <array>

#include "monitor/by_name/snapshot.h"
#include "monitor/precise/precise_snapshot.h"
#include "monitor/start_checks.h"
#include "notify/outbox.h"
#include "notify/report_file.h"
#include "platform/commit.h"

namespace tw {

std::span<const std::string> dataFileNames() {
    // Built at the first call and kept until the program exits, so the returned span stays valid
    // after the function returns.
    static const std::array names{
        std::string(kSnapshotFileName),        std::string(kReportFileName),
        std::string(kStartFlagFileName),       std::string(kUnreadableFoldersFileName),
        std::string(kPreciseSnapshotFileName), std::string(kCommitRecordName),
        std::string(kOutboxFileName),          ReportFile::heldName(),
    };
    return names;
}

}  // namespace tw
