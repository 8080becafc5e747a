#pragma once

#include <memory>

#include "monitor/cycle/report_mode.h"

namespace tw::cli {

// Takes the report mode of a check that is done, with its entry lists and baseline, and
// leaves it for the end of the process, which takes its memory back at once: freed one by
// one, the strings of a million files cost 80 ms of a 2.3 s baseline on two CPUs. Only what
// the last check left is kept; a new one frees the one left before, so checks run one after
// another in one process (the tests) hold one at most. Kept reachable, so a leak checker does
// not count it.
void leaveToExit(std::unique_ptr<ReportMode> mode);

}  // namespace tw::cli
