/*
 * Counts the mails expected and the answers under one mutex, so that wait() can sleep until the
 * two meet.
 */
#include "session/mail_tally.h"

namespace tw {

void MailTally::expect(std::size_t count) {
    const std::lock_guard lock(mutex_);
    expected_ += count;
}

void MailTally::answer(const MailResult& result) {
    {
        const std::lock_guard lock(mutex_);
        ++answers_;
        failed_ = failed_ || !result.sent();
    }
    // Notified with the mutex free, so that a woken waiter can take it at once.
    answered_.notify_all();
}

bool MailTally::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return answered_.wait(lock, stop, [this] { return answers_ >= expected_; });
}

bool MailTally::allSent() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

}  // namespace tw
