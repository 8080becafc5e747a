#pragma once

#include <memory>

#include "monitor/cycle/report_mode.h"

namespace tw {

// The report modes there are. Each lives in a folder of its own below monitor/ (by_name/,
// precise/) and is registered here with one value and one line of report_modes.cpp: that is
// all a new mode needs besides its folder.
enum class ReportModeKind {
    ByName,   // the default: each pair of files of one name weighed on its own
    Precise,  // each change once, by path
};

// A mode of that kind, with no baseline yet.
std::unique_ptr<ReportMode> makeReportMode(ReportModeKind kind);

}  // namespace tw
