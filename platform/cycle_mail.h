#pragma once

#include "platform/commit.h"
#include "platform/spooled_lines.h"

namespace tw {

// The mail's part in a comparison cycle (as change_report.h is the report's): the mail of the
// cycle's notification lines is kept in the cycle's commit, written and synced with the new
// snapshot and the report block before the commit's record, and sent once the commit is
// finished. A kill at any moment after the commit leaves it due for the next start, which
// sends it once; a kill before leaves nothing, and the cycle comes again. The mail component
// (notify/send_mail.h) is one; the cycle knows it by this alone.
class MailStep {
  public:
    virtual ~MailStep() = default;

    // Keeps the mail of `List3` (the directory and period lines on top) in `commit`.
    virtual void keep(const SpooledLines& List3, Commit& commit) = 0;
    // The commit that keep() took part in is finished: the mail goes to the server.
    virtual void send() = 0;
};

}  // namespace tw
