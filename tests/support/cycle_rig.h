#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "monitor/cycle/monitor.h"
#include "monitor/monitor_inputs.h"
#include "notify/report_file.h"
#include "platform/diagnostics.h"
#include "support/faulty_file_system.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tw::test {

// The inputs of a start of monitoring of `root` as typed, by name or precisely.
inline MonitorInputs inputsFor(const std::string& root, bool precise = false) {
    MonitorInputs inputs;
    inputs.parentPathText = root;
    inputs.ParentDir = root;
    inputs.precise = precise;
    return inputs;
}

// The change lines of the monitor's last cycle, without the directory and period lines above
// them.
inline std::vector<std::string> changeLines(const Monitor& monitor) {
    std::vector<std::string> lines = monitor.changes().List3.toVector();
    lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(2, std::ssize(lines)));
    return lines;
}
// A mail step that keeps the lines of each mail it sends, once the cycle's commit is finished.
class MailRecorder final : public MailStep {
  public:
    explicit MailRecorder(std::vector<std::vector<std::string>>& sent) : sent_(sent) {}
    void keep(const SpooledLines& List3, Commit& /*commit*/) override { kept_ = List3.toVector(); }
    void send() override { sent_.push_back(kept_); }

  private:
    std::vector<std::vector<std::string>>& sent_;
    std::vector<std::string> kept_;
};

// What a comparison cycle runs with, for tests of the cycle: a temporary tree and data
// folder, a file system that can fail on request, a clock the test moves, the monitor and
// the report file, a mail step that keeps the lines it is handed, and the problems told.
class CycleRig {
  protected:
    TempDir program_;
    TempDir tree_;
    FaultyFileSystem fileSystem_;
    ManualClock clock_;
    Monitor monitor_{program_.path() + "/", fileSystem_, clock_};
    ReportFile report_{program_.path() + "/"};
    std::vector<std::vector<std::string>> mails_;
    MailRecorder mailStep_{mails_};
    MailStep* mail_ = &mailStep_;
    ProblemCapture problems_;
};

}  // namespace tw::test
