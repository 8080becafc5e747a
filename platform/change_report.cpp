#include "platform/change_report.h"

namespace tw {
namespace {

std::string blocks(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

}  // namespace

std::string ReportOutcome::describe(const std::string& reportPath) const {
    switch (state) {
        case State::Written:
            return blocksWritten == 0 ? "the report file " + reportPath + " is ready"
                                      : blocks(blocksWritten) + " written to " + reportPath;
        case State::Locked:
            return "the report file " + reportPath + " is in use by another program; " +
                   blocks(blocksHeld) + " kept for the next write";
        case State::Failed:
            return "cannot write the report file (" +
                   (!error.ok() ? error->describe() : std::string("unknown error")) + "); " +
                   blocks(blocksHeld) + " kept for the next write";
    }
    return {};
}

}  // namespace tw
