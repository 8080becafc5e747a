/*
 * Gathers the data file names into one array, built on the first call; being static, it outlives
 * the call, so the returned span stays valid for callers.
 */
#include "platform/data_file_names.h"

#include <array>

namespace tw {

std::span<const std::string> dataFileNames() {
    static const std::array names{
        std::string(kSnapshotFileName),        std::string(kReportFileName),
        std::string(kStartFlagFileName),       std::string(kUnreadableFoldersFileName),
        std::string(kPreciseSnapshotFileName), std::string(kCommitRecordName),
        std::string(kOutboxFileName),          std::string(kHeldReportFileName),
        std::string(kTrackedNamesFileName),
    };
    return names;
}

}  // namespace tw
