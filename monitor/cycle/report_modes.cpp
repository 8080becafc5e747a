/*
 * Maps each report mode kind to a newly made mode object, owned by the caller.
 */
#include "monitor/cycle/report_modes.h"

#include "monitor/by_name/by_name_mode.h"
#include "monitor/precise/precise_mode.h"

namespace tw {

std::unique_ptr<ReportMode> makeReportMode(ReportModeKind kind) {
    switch (kind) {
        case ReportModeKind::ByName:
            return std::make_unique<ByNameMode>();
        case ReportModeKind::Precise:
            return std::make_unique<PreciseMode>();
    }
    // Reached only by a value outside the enumeration, which gets the default mode.
    return std::make_unique<ByNameMode>();
}

}  // namespace tw
