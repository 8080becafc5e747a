#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

#include "notify/mail_outcome.h"

namespace tw {

// The outcomes of the mails a session hands to the mail component, which arrive on the
// component's thread: how many are still out, and whether each went as it should.
class MailTally {
  public:
    // `count` more mails are out, each to be answered once.
    void expect(std::size_t count);
    // The outcome of one of them.
    void answer(const MailResult& result);
    // Waits until every mail is answered; false when `stop` came first.
    bool wait(std::stop_token stop);
    // Every mail answered so far was sent to all its recipients.
    bool allSent() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any answered_;
    std::size_t expected_ = 0;
    std::size_t answers_ = 0;
    bool failed_ = false;
};

}  // namespace tw
