#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// What a line on standard error weighs, for those who sort them (journalctl -p).
enum class Severity {
    Error,    // something failed: a cycle held back, a write, a mail, the command itself
    Warning,  // something was passed over, and the rest goes on
    Info,     // merely told
};

// The name every line on standard error begins with ("treewarden-cli: ..."). Each program's
// main gives it once, before anything is told.
void nameProgram(std::string_view name);

// `message` on standard error, after the program's name; a message of several lines ("\n" or
// the window's "\r\n" between them) keeps them. When standard error is the journal's stream,
// each line begins with the journal's priority (<3>, <4>, <6>). Safe to call from any thread.
void tell(Severity severity, std::string_view message);

// Problems met on the way (an unreadable folder, a name that cannot be stored), one line
// each; most are passed over, hence a warning unless said otherwise.
void reportProblem(std::string_view line, Severity severity = Severity::Warning);

// A problem that made something fail: a cycle held back, a write or a mail that did not
// happen.
void reportError(std::string_view line);

// While one exists, reported problems are kept here instead of being told (for tests).
// Captures nest: the innermost one gets the lines until it ends.
class ProblemCapture {
  public:
    ProblemCapture();
    ~ProblemCapture();
    ProblemCapture(const ProblemCapture&) = delete;
    ProblemCapture& operator=(const ProblemCapture&) = delete;

    std::vector<std::string> lines() const;

  private:
    friend void reportProblem(std::string_view line, Severity severity);

    std::vector<std::string> lines_;
    ProblemCapture* outer_;
};

// A name as it can be shown in one line: control characters and bytes that are not
// printable ASCII become \xNN escapes.
std::string printableName(std::string_view name);

}  // namespace tw
