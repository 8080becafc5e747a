/*
 * Writes the program's messages to standard error, or keeps reported problems in memory while a
 * ProblemCapture exists. A reported line goes to the innermost capture or, with none, on to tell,
 * which formats and writes it. One mutex guards the name, the capture chain and the kept lines,
 * and is held through the write so that messages from several threads do not mix. Captures link
 * through outer_, so they must end in reverse order of creation.
 */
#include "platform/diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/journal_stream.h"

namespace tw {
namespace {

std::mutex mutex;
ProblemCapture* innermost = nullptr;
std::string programName;

// As syslog numbers them.
char journalPriority(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return '3';
        case Severity::Warning:
            return '4';
        case Severity::Info:
            break;
    }
    return '6';
}

// The journal reads a priority at the start of each line it is given; anything else shows
// the lines as they are.
bool stderrIsJournal() {
    static const bool journal = isJournalStream(STDERR_FILENO);
    return journal;
}

// Call with mutex held, since it reads programName. In the journal, a warning "a\r\nb" from
// program "p" becomes "<4>p: a\n<4>b\n": the name comes once, the priority on each line.
std::string linesOf(Severity severity, std::string_view message) {
    const std::string priority =
        stderrIsJournal() ? std::string{'<', journalPriority(severity), '>'} : std::string();
    std::string text = priority;
    if (!programName.empty()) {
        text += programName + ": ";
    }
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            continue;
        }
        text += message[i];
        if (message[i] == '\n') {
            text += priority;
        }
    }
    return text + '\n';
}

}  // namespace

void nameProgram(std::string_view name) {
    const std::lock_guard lock(mutex);
    programName = name;
}

void tell(Severity severity, std::string_view message) {
    const std::lock_guard lock(mutex);
    const std::string text = linesOf(severity, message);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void reportProblem(std::string_view line, Severity severity) {
    {
        // This lock must end before tell, which takes the same non-recursive mutex.
        const std::lock_guard lock(mutex);
        if (innermost != nullptr) {
            innermost->lines_.emplace_back(line);
            return;
        }
    }
    tell(severity, line);
}

void reportError(std::string_view line) {
    reportProblem(line, Severity::Error);
}

ProblemCapture::ProblemCapture() {
    const std::lock_guard lock(mutex);
    outer_ = innermost;
    innermost = this;
}

ProblemCapture::~ProblemCapture() {
    const std::lock_guard lock(mutex);
    innermost = outer_;
}

std::vector<std::string> ProblemCapture::lines() const {
    const std::lock_guard lock(mutex);
    return lines_;
}

std::string printableName(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too (\x5C), so a name that literally contains "\x0A" cannot
        // pass for one with a newline.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace tw
