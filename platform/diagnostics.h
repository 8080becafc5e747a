#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Problems that were passed over (an unreadable folder, a name that cannot be stored) go to
// standard error, one line each, prefixed with "treewarden: ". Safe to call from any thread.
void reportProblem(std::string_view line);

// While one exists, reported problems are kept here instead of being printed (for tests).
// Captures nest: the innermost one gets the lines until it ends.
class ProblemCapture {
  public:
    ProblemCapture();
    ~ProblemCapture();
    ProblemCapture(const ProblemCapture&) = delete;
    ProblemCapture& operator=(const ProblemCapture&) = delete;

    std::vector<std::string> lines() const;

  private:
    friend void reportProblem(std::string_view line);

    std::vector<std::string> lines_;
    ProblemCapture* outer_;
};

// A name as it can be shown in one line: control characters and bytes that are not
// printable ASCII become \xNN escapes.
std::string printableName(std::string_view name);

}  // namespace tw
