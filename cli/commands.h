#pragma once

#include <cstdio>
#include <stop_token>

#include "cli/exit_status.h"
#include "cli/run_settings.h"
#include "monitor/scan/file_system.h"
#include "platform/clock.h"

namespace tw::cli {

class SettingsReload;

// Where a command reads the tree, prints the changes and tells the time: the real file
// system, standard output and the system's clocks, unless a test gives its own.
struct CommandIo {
    FileSystem* fileSystem = nullptr;  // null: the real one
    std::FILE* out = stdout;
    const Clock* clock = nullptr;  // null: the system's
};

// One comparison against the baseline: load or build it, and when it was there already run
// one cycle, print the notification lines to standard output and wait for the mail.
// Stopping (a signal) ends a scan between two folders with nothing written.
ExitStatus runCheck(const RunSettings& settings, std::stop_token stop, const CommandIo& io = {});

// The polling loop: the baseline, then one cycle per period until `stop` is requested,
// each cycle's lines on standard output. A problem met while watching is told and watching
// goes on; only a standard output that cannot be written ends it early (Trouble). A request
// of `reload` (SIGHUP) reads the settings again between two cycles: they hold from the next
// cycle on, a new directory after a new baseline taken at once, as at a start.
ExitStatus runWatch(const RunSettings& settings, std::stop_token stop, const CommandIo& io = {},
                    SettingsReload* reload = nullptr);

}  // namespace tw::cli
