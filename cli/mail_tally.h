#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

#include "notify/send_mail.h"

namespace tw::cli {

// The outcomes of the mails a run hands to the mail component, which arrive on the
// component's thread: how many are still out, and whether each went as it should.
class MailTally {
  public:
    // The completion of one mail; `kept`: one the outbox kept (from an earlier run, or one
    // the server could not take before), whose sending is said on standard error.
    MailDone done(bool kept);
    // `count` more mails are out, each to be answered through done().
    void expect(std::size_t count);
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

}  // namespace tw::cli
