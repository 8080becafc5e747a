/*
 * Counts answers against expected mails under one mutex, so that a run can wait for the mail
 * thread and then ask whether any failed.
 */
#include "cli/mail_tally.h"

#include "platform/diagnostics.h"

namespace tw::cli {

MailDone MailTally::done(bool kept) {
    // The completion holds `this`, so the tally must outlive each mail's answer.
    return [this, kept](const MailResult& result) {
        if (kept && result.sent()) {
            tell(Severity::Info,
                 result.triedBefore
                     ? "sent the notification mail that the mail server could not take before"
                     : "sent the notification mail that an earlier run kept in the outbox");
        }
        {
            const std::lock_guard lock(mutex_);
            ++answers_;
            failed_ = failed_ || !result.sent();
        }
        answered_.notify_all();
    };
}

void MailTally::expect(std::size_t count) {
    const std::lock_guard lock(mutex_);
    expected_ += count;
}

bool MailTally::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // With nothing expected, 0 >= 0 ends the wait at once, so expect() comes first.
    return answered_.wait(lock, stop, [this] { return answers_ >= expected_; });
}

bool MailTally::allSent() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

}  // namespace tw::cli
