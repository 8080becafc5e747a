#pragma once

#include <chrono>
#include <string>

namespace tw {

// What a start of monitoring takes from the settings, in the file system's bytes: the window
// and treewarden-cli both make it from the saved or shown settings (monitorInputs() in
// settings/user_settings.h) and hand it to the start checks and the monitor.
struct MonitorInputs {
    std::string parentPathText;      // the directory as typed: the report's Parent Path
    std::string ParentDir;           // the same, trimmed of blanks: the root that is scanned
    std::string skipText;            // folder paths to pass over, separated by ";"
    std::string nameFilter = ".";    // only names holding this text are tracked
    bool everyFile = false;          // every file is tracked, hidden and without the filter too
    std::chrono::seconds period{0};  // the polling period
    bool sendMail = false;           // notification mail enabled
    std::string recipients;          // untrimmed: a text of only blanks passes the checks
    bool precise = false;            // the precise report (each change once), else by name
    unsigned verifyDays = 0;         // the precise report reads every file again this often
};

}  // namespace tw
