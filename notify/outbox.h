#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commit.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"

namespace tw {

// One mail as it goes to the server: the envelope and the whole message after DATA.
struct KeptMail {
    std::string id;  // the Message-ID, which tells one mail from another
    std::string from;
    std::vector<std::string> recipients;
    std::string message;  // lines ended by CR LF
    // When it was first tried, once the server could not take it: it is tried again for a
    // day from then. Empty for a mail that is yet to be tried, or was cut short by the end.
    std::optional<std::chrono::system_clock::time_point> firstTried;
};

// The mails that are not yet through, in a hidden file beside the report: a mail is kept
// before it goes to the server and forgotten once its outcome is known, so that a mail cut
// short by the end of the program (or a crash), or one the server could not take yet, is
// sent again, and a mail is never sent twice by the program. The file is written whole or not at
// all (a temporary file renamed over it) and read only when a regular file stands there, never
// through a link. Safe to use from several threads.
//
// The mail of a comparison cycle is part of the cycle's commit: it goes into a file of its own
// (kDueMailFileName) that the commit writes with the snapshot and the report block and puts in
// place with them, and the outbox takes it in at its next look, once the commit is finished
// (or, after a crash, settled: then it is there only when the cycle's block is). The commit
// never writes the outbox file itself, which the mail component rewrites as mails go out.
class Outbox {
  public:
    explicit Outbox(std::string programFolder);

    const std::string& path() const { return path_; }

    // Every mail kept, in the order they came, with what a finished commit left due; the
    // first call reads in what an earlier run left in the file. A file that cannot be read,
    // or a mail in it that is not whole, is said on standard error.
    std::vector<KeptMail> held();
    // Keeps `mail` in `commit`, to be due once the commit is finished (held() then has it);
    // with a commit that is dropped it is gone. What an earlier commit left due is taken in
    // first; when that cannot be done, neither can this, and the error says why.
    IoResult keepWith(const KeptMail& mail, Commit& commit);
    // Takes in what a finished commit left due (held() does too): kept in the outbox file,
    // then the due file removed.
    IoResult takeDue();
    // Adds `mail` and writes the file before it returns; a mail the file could not take is
    // not kept.
    IoResult keep(const KeptMail& mail);
    // Puts `mail` in the place of the one of its id (or adds it) and writes the file. It
    // stands in the outbox even when the file could not take it, since what it replaces may
    // say more than is still due (a recipient who got the mail).
    IoResult update(const KeptMail& mail);
    IoResult forget(const std::string& id);
    bool holds(const std::string& id) const;

  private:
    // With mutex_ held.
    void load();
    IoResult save() const;
    IoResult takeDueLocked();
    bool holdsLocked(const std::string& id) const;

    std::string path_;
    std::string duePath_;
    mutable std::mutex mutex_;
    std::vector<KeptMail> mails_;
    bool loaded_ = false;
};

}  // namespace tw
