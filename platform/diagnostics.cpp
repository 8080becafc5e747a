/*
 * Sends each problem line either to standard error or to the innermost ProblemCapture; the
 * captures form a stack linked through outer_, and one mutex guards both the stack and the kept
 * lines.
 */
#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace tw {
namespace {

std::mutex mutex;
ProblemCapture* innermost = nullptr;

}  // namespace

void reportProblem(std::string_view line) {
    const std::lock_guard lock(mutex);
    if (innermost != nullptr) {
        innermost->lines_.emplace_back(line);
        return;
    }
    std::fprintf(stderr, "treewarden: %.*s\n", static_cast<int>(line.size()), line.data());
}

ProblemCapture::ProblemCapture() {
    const std::lock_guard lock(mutex);
    outer_ = innermost;
    innermost = this;
}

// Captures must end in the reverse order of their making, or innermost would point to one already
// gone.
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
        // The backslash is escaped too, so a name that really contains the text \x0A cannot pass
        // for one with a newline.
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
