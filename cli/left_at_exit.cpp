#include "cli/left_at_exit.h"

#include <atomic>

namespace tw::cli {
namespace {

// Never deleted once the last check has left its mode here: the process ends with it.
std::atomic<ReportMode*> left{nullptr};

}  // namespace

void leaveToExit(std::unique_ptr<ReportMode> mode) {
    delete left.exchange(mode.release());
}

}  // namespace tw::cli
