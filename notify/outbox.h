#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
class Outbox {
  public:
    explicit Outbox(std::string programFolder);

    const std::string& path() const { return path_; }

    // Every mail kept, in the order they came; the first call reads in what an earlier run
    // left in the file. A file that cannot be read, or a mail in it that is not whole, is
    // said on standard error.
    std::vector<KeptMail> held();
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
    void load();            // with mutex_ held
    IoResult save() const;  // with mutex_ held

    std::string path_;
    mutable std::mutex mutex_;
    std::vector<KeptMail> mails_;
    bool loaded_ = false;
};

}  // namespace tw
