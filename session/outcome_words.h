#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/cycle/comparison_cycle.h"
#include "monitor/cycle/report_mode.h"
#include "notify/mail_outcome.h"

namespace tw {

// What the user is told of a cycle and of a mail, in the words of both programs: the window
// shows them as messages of its tray icon. Each trouble among them is on standard error
// already, said where it happened (the cycle, the report file, the mail component) or by the
// session.

// A message for the user.
struct Notice {
    std::string title;
    std::string text;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// What one comparison cycle came to: its changes first, then any trouble.
struct CycleWords {
    // "1 change", "3 changes", "no changes" or "nothing reported", for when the user asks
    // about the last check, with the files the report by name passed over for a line break
    // in their names, if any; empty for a cycle that was stopped, which tells nothing.
    std::string summary;
    // "3 changes in /home/me/Data" for a cycle with changes; empty otherwise.
    std::string changes;
    // In the order they came about: a new baseline and why (baselineNotices); held back and
    // why; reported by name once and why; the report not written; the snapshot not rewritten.
    std::vector<Notice> troubles;
    // Held back for the reason told at the cycle before: that trouble still stands, though it
    // is not told again.
    bool sameTroubleAsBefore = false;
};

// Why a snapshot that was there was not the baseline (it holds other files than those tracked
// now, or it was not trusted), when it was not: a message each.
std::vector<Notice> baselineNotices(const BaselineOutcome& baseline);

// The words of `outcome`, a cycle that found `changeCount` changes in `directory`, whose
// report file is `reportPath`.
CycleWords cycleWords(const CycleOutcome& outcome, std::size_t changeCount,
                      std::string_view directory, const std::string& reportPath);

// What became of a notification mail, when there is something to tell: that it was not sent
// or did not reach every recipient (once: a try again that failed again was told at the first
// failure), or that one the outbox kept (`kept`) has gone now. Nothing for a mail that went as
// it should, or one that the end of the program cut short, which the end tells.
std::optional<Notice> mailNotice(const MailResult& result, bool kept);

// "Contents known: 87% of the files": how many of the files with contents the precise report
// knows by their bytes (100% only when it knows all); empty when there are none to know.
std::string contentKnownWords(const ContentShare& share);

// The line on standard error for a mail the outbox kept that has been sent now.
std::string_view keptMailSentLine(const MailResult& result);

}  // namespace tw
