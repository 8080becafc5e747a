#pragma once

#include <mutex>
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
};

// The mails that are not yet through, in a hidden file beside the report: a mail is kept
// before it goes to the server and forgotten once its outcome is known, so that a mail cut
// short by the end of the program (or a crash) is sent at the next start, and a mail is
// never sent twice by the program. The file is written whole or not at all (a temporary
// file renamed over it) and read only when a regular file stands there, never through a
// link. Safe to use from several threads.
class Outbox {
  public:
    explicit Outbox(std::string programFolder);

    const std::string& path() const { return path_; }

    // What an earlier run kept, which the outbox keeps from now on as well. A file that
    // cannot be read, or a mail in it that is not whole, is said on standard error.
    std::vector<KeptMail> load();
    // Adds `mail` and writes the file before it returns; a mail the file could not take is
    // not kept.
    IoResult keep(const KeptMail& mail);
    IoResult forget(const std::string& id);
    bool holds(const std::string& id) const;

  private:
    IoResult save() const;  // with mutex_ held

    std::string path_;
    mutable std::mutex mutex_;
    std::vector<KeptMail> mails_;
};

}  // namespace tw
