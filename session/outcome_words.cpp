/*
 * Turns the outcome of a cycle or of a mail into the words for the user. cycleWords() starts with
 * the baseline's notices, picks the summary by the result and then adds the other troubles one
 * after the other, while a held back or stopped cycle leaves early. The functions keep no state
 * and only read what they are given.
 */
#include "session/outcome_words.h"

#include <algorithm>

namespace tw {

namespace {

// What the report by name passed over, which the summary says until it is gone.
std::string passedOverWords(const CycleOutcome& outcome) {
    return outcome.lineBreakFiles == 0 ? std::string()
                                       : ", files passed over for a line break in their names: " +
                                             std::to_string(outcome.lineBreakFiles);
}

}  // namespace

std::vector<Notice> baselineNotices(const BaselineOutcome& baseline) {
    std::vector<Notice> notices;
    // Either reason, both or neither may be set; each one that is set gives a message of its own.
    for (const std::string* why : {&baseline.notice, &baseline.distrust}) {
        if (!why->empty()) {
            notices.push_back({"A new baseline was taken", *why});
        }
    }
    return notices;
}

CycleWords cycleWords(const CycleOutcome& outcome, std::size_t changeCount,
                      std::string_view directory, const std::string& reportPath) {
    CycleWords words;
    words.troubles = baselineNotices(outcome.baseline);
    switch (outcome.result) {
        case CycleOutcome::Result::Changes:
            words.summary =
                changeCount == 1 ? "1 change" : std::to_string(changeCount) + " changes";
            // Built from the bare summary, before the words on passed over files are added to it
            // below.
            words.changes = words.summary + " in " + std::string(directory);
            break;
        case CycleOutcome::Result::NoChanges:
        case CycleOutcome::Result::BaselineBuilt:
            words.summary = "no changes";
            break;
        case CycleOutcome::Result::HeldBack:
            words.summary = "nothing reported" + passedOverWords(outcome);
            words.troubles.push_back({"Nothing was reported this time", outcome.heldBackReason});
            return words;
        case CycleOutcome::Result::Stopped:
            // A fresh CycleWords, which drops the baseline notices already gathered above.
            return {};
    }
    words.summary += passedOverWords(outcome);
    if (!outcome.notice.empty()) {
        words.troubles.push_back({"Reported by name this time", outcome.notice});
    }
    if (outcome.changed() && !outcome.report.written()) {
        words.troubles.push_back(
            {"The report file was not written", outcome.report.describe(reportPath)});
    }
    if (!outcome.snapshotError.ok()) {
        words.troubles.push_back(
            {"The snapshot was not rewritten", outcome.snapshotError->describe()});
    }
    return words;
}

std::optional<Notice> mailNotice(const MailResult& result, bool kept) {
    // Nothing is told of a cancelled mail, of one sent without having been kept, or of a repeated
    // failure that will be tried again. A first failure has triedBefore false and so is told; a
    // later one is told once tryAgainFor is empty.
    if (result.kind == MailResult::Kind::Cancelled || (result.sent() && !kept) ||
        (result.triedBefore && !result.tryAgainFor.empty())) {
        return std::nullopt;
    }
    // Only a mail that was kept gets here as sent.
    if (result.sent()) {
        return Notice{"Notification mail sent",
                      result.triedBefore
                          ? "The notification mail that the mail server could not take before "
                            "has been sent now."
                          : "The notification mail that was not through when Treewarden last "
                            "ended has been sent now."};
    }
    if (result.kind == MailResult::Kind::SomeRefused) {
        return Notice{"The notification mail did not reach every recipient", result.reason};
    }
    return Notice{"The notification mail was not sent", result.reason};
}

std::string contentKnownWords(const ContentShare& share) {
    // This also keeps the division below from a zero divisor.
    if (share.files == 0) {
        return {};
    }
    // Rounded down, so that 100% means every one.
    const std::uint64_t percent = std::min(share.known, share.files) * 100 / share.files;
    // 199 of 200 files gives 99, not 100; min() holds the figure at 100 should `known` exceed
    // `files`.
    return "Contents known: " + std::to_string(percent) + "% of the files";
}

std::string_view keptMailSentLine(const MailResult& result) {
    return result.triedBefore
               ? "sent the notification mail that the mail server could not take before"
               : "sent the notification mail that an earlier run kept in the outbox";
}

}  // namespace tw
