/*
 * Copies one start's scan and report settings into the monitor; period and mail fields stay
 * behind.
 */
#include "monitor/monitor_inputs.h"

namespace tw {

void useInputs(Monitor& monitor, const MonitorInputs& inputs) {
    monitor.ParentDir = inputs.ParentDir;
    monitor.parentPathText = inputs.parentPathText;
    // SkipDirs keeps its old folders until ScanDirectoryTree next splits a non-blank text.
    monitor.skipText = inputs.skipText;
    monitor.nameFilter = inputs.nameFilter;
    monitor.precise = inputs.precise;
}

}  // namespace tw
