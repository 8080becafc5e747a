#pragma once

#include "monitor/cycle/monitor.h"

namespace tw::cli {

// Takes the entry lists of a check that is done out of `monitor` and leaves them for the end
// of the process, which takes its memory back at once: freed one by one, the strings of a
// million files cost 80 ms of a 2.3 s baseline on two CPUs. Only what the last check left
// is kept; new lists free those left before, so checks run one after another in one process
// (the tests) hold one set at most. Kept reachable, so a leak checker does not count them.
void leaveListsToExit(Monitor& monitor);

}  // namespace tw::cli
