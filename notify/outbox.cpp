#include "notify/outbox.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/line_reader.h"

namespace tw {
namespace {

// One line each: the format, then per mail its id, sender, when it was first tried (in
// seconds since 1970, only in the second format) and recipients, the lines of the message
// behind "|", and "end". A line of the message never holds CR or LF. A file without a time
// in it keeps the first format, which the versions before tries again read.
constexpr std::string_view kFormat = "Treewarden outbox 1";
constexpr std::string_view kFormatWithTimes = "Treewarden outbox 2";
constexpr std::string_view kMail = "mail ";
constexpr std::string_view kFrom = "from ";
constexpr std::string_view kTried = "tried ";
constexpr std::string_view kTo = "to ";
// Put before each message line so that a line of the mail reading "end" or "from x" is not taken
// for part of the format.
constexpr std::string_view kLine = "|";
constexpr std::string_view kEnd = "end";

bool isWhole(const KeptMail& mail) {
    return !mail.id.empty() && !mail.from.empty() && !mail.recipients.empty() &&
           !mail.message.empty();
}

std::optional<std::chrono::system_clock::time_point> timeIn(std::string_view seconds) {
    long long count = 0;
    const auto [end, error] =
        std::from_chars(seconds.data(), seconds.data() + seconds.size(), count);
    if (error != std::errc() || end != seconds.data() + seconds.size()) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(std::chrono::seconds(count));
}

std::string secondsOf(std::chrono::system_clock::time_point when) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

// The mails of an outbox, from the lines after its first. A mail that is not whole (a line
// it cannot hold, a time that is none, no "end") is counted and dropped.
class MailLines {
  public:
    void read(std::string_view line) {
        if (line.starts_with(kMail)) {
            dropMail();
            mail_ = KeptMail{};
            mail_.id = line.substr(kMail.size());
            inMail_ = true;
        } else if (!inMail_ || !readPart(line)) {
            dropMail();
        }
    }

    // After the last line: a mail still open there was cut short.
    void end() { dropMail(); }

    std::size_t broken() const { return broken_; }
    std::vector<KeptMail> take() { return std::move(mails_); }

  private:
    // A line inside a mail; false when it is none the mail can hold.
    bool readPart(std::string_view line) {
        if (line.starts_with(kFrom)) {
            mail_.from = line.substr(kFrom.size());
        } else if (line.starts_with(kTried) && !mail_.firstTried) {
            mail_.firstTried = timeIn(line.substr(kTried.size()));
            return mail_.firstTried.has_value();  // a time that is none drops the mail
        } else if (line.starts_with(kTo)) {
            mail_.recipients.emplace_back(line.substr(kTo.size()));
        } else if (line.starts_with(kLine)) {
            mail_.message.append(line.substr(kLine.size())).append("\r\n");
        } else if (line == kEnd && isWhole(mail_)) {
            mails_.push_back(std::exchange(mail_, KeptMail{}));
            inMail_ = false;
        } else {
            return false;
        }
        return true;
    }

    void dropMail() {
        broken_ += inMail_ ? 1 : 0;
        inMail_ = false;
    }

    std::vector<KeptMail> mails_;
    KeptMail mail_;
    bool inMail_ = false;
    std::size_t broken_ = 0;
};

// The mails of an outbox file, as they stand in it.
struct MailFile {
    std::vector<KeptMail> mails;
    std::size_t broken = 0;  // mails that were not whole
    bool foreign = false;    // not a file this program wrote
    IoResult error;          // it could not be read (ENOENT: there is none)
};

MailFile readMailFile(const std::string& path) {
    MailFile file;
    LineReader reader(path);
    MailLines mails;
    std::string_view line;
    for (bool first = true; reader.next(line); first = false) {
        if (!first) {
            mails.read(line);
        } else if (line != kFormat && line != kFormatWithTimes) {
            file.foreign = true;
            return file;
        }
    }
    mails.end();
    file.broken = mails.broken();
    file.mails = mails.take();
    file.error = reader.error();
    return file;
}

// Says what was wrong with the file at `path`; whether its mails count.
bool tellTrouble(const MailFile& file, const std::string& path) {
    if (file.foreign) {
        reportProblem("the outbox " + path + " is not one this program wrote; left as it is");
        return false;
    }
    if (!file.error.ok() && file.error->errorNumber != ENOENT) {
        reportProblem("cannot read the outbox: " + file.error->describe());
    }
    if (file.broken > 0) {
        reportProblem("the outbox " + path + " held " + std::to_string(file.broken) +
                      (file.broken == 1 ? " mail that was" : " mails that were") +
                      " not whole; dropped");
    }
    return true;
}

void writeMailFile(AtomicFileWriter& writer, const std::vector<KeptMail>& mails) {
    const bool withTimes = std::any_of(mails.begin(), mails.end(),
                                       [](const KeptMail& mail) { return mail.firstTried; });
    writer.writeLine(withTimes ? kFormatWithTimes : kFormat);
    for (const KeptMail& mail : mails) {
        writer.writeLine(std::string(kMail) + mail.id);
        writer.writeLine(std::string(kFrom) + mail.from);
        if (mail.firstTried) {
            writer.writeLine(std::string(kTried) + secondsOf(*mail.firstTried));
        }
        for (const std::string& recipient : mail.recipients) {
            writer.writeLine(std::string(kTo) + recipient);
        }
        std::string_view message = mail.message;
        while (!message.empty()) {
            const auto end = message.find("\r\n");
            writer.writeLine(std::string(kLine) + std::string(message.substr(0, end)));
            message.remove_prefix(end == std::string_view::npos ? message.size() : end + 2);
        }
        writer.writeLine(kEnd);
    }
}

}  // namespace

Outbox::Outbox(std::string programFolder)
    : path_(programFolder + std::string(kOutboxFileName)),
      duePath_(std::move(programFolder) + std::string(kDueMailFileName)) {}

std::vector<KeptMail> Outbox::held() {
    const std::lock_guard lock(mutex_);
    load();
    if (const IoResult untaken = takeDueLocked(); !untaken.ok()) {
        reportProblem("cannot take the mail of the last cycle into the outbox: " +
                      untaken->describe());
    }
    return mails_;
}

void Outbox::load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    removeStaleTemporaries(path_);
    MailFile file = readMailFile(path_);
    if (!tellTrouble(file, path_)) {
        return;
    }
    // Before the mails of this run: the file's came first.
    std::erase_if(file.mails, [&](const KeptMail& kept) { return holdsLocked(kept.id); });
    mails_.insert(mails_.begin(), file.mails.begin(), file.mails.end());
}

bool Outbox::holdsLocked(const std::string& id) const {
    return std::any_of(mails_.begin(), mails_.end(),
                       [&](const KeptMail& held) { return held.id == id; });
}

IoResult Outbox::takeDue() {
    const std::lock_guard lock(mutex_);
    load();
    return takeDueLocked();
}

IoResult Outbox::takeDueLocked() {
    MailFile due = readMailFile(duePath_);
    if (!due.error.ok() && due.error->errorNumber == ENOENT) {
        return {};
    }
    if (!tellTrouble(due, duePath_)) {
        return {};
    }
    // Each mail once, should an end after the outbox was written have left the file too.
    bool added = false;
    for (KeptMail& mail : due.mails) {
        if (!holdsLocked(mail.id)) {
            mails_.push_back(std::move(mail));
            added = true;
        }
    }
    if (added) {
        if (IoResult unsaved = save(); !unsaved.ok()) {
            return unsaved;  // the file stays, to be taken in once the outbox can be written
        }
    }
    if (::unlink(duePath_.c_str()) != 0 && errno != ENOENT) {
        return lastIoError("remove", duePath_);
    }
    syncFolderOf(duePath_);  // gone for good before the mail can be sent and forgotten
    return {};
}

IoResult Outbox::keepWith(const KeptMail& mail, Commit& commit) {
    const std::lock_guard lock(mutex_);
    load();
    // What an earlier commit left due is taken in first: the due file holds this mail alone.
    if (IoResult untaken = takeDueLocked(); !untaken.ok()) {
        return untaken;
    }
    writeMailFile(commit.replace(std::string(kDueMailFileName)), {mail});
    return {};
}

IoResult Outbox::keep(const KeptMail& mail) {
    const std::lock_guard lock(mutex_);
    load();  // what an earlier run left is written back with it
    mails_.push_back(mail);
    IoResult unsaved = save();
    if (!unsaved.ok()) {
        mails_.pop_back();  // only what the file holds counts as kept
    }
    return unsaved;
}

IoResult Outbox::update(const KeptMail& mail) {
    const std::lock_guard lock(mutex_);
    load();
    const auto held = std::find_if(mails_.begin(), mails_.end(),
                                   [&](const KeptMail& kept) { return kept.id == mail.id; });
    if (held == mails_.end()) {
        mails_.push_back(mail);
    } else {
        *held = mail;
    }
    return save();
}

IoResult Outbox::forget(const std::string& id) {
    const std::lock_guard lock(mutex_);
    load();
    const auto gone = std::remove_if(mails_.begin(), mails_.end(),
                                     [&](const KeptMail& held) { return held.id == id; });
    if (gone == mails_.end()) {
        return {};
    }
    mails_.erase(gone, mails_.end());
    return save();
}

bool Outbox::holds(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    return holdsLocked(id);
}

IoResult Outbox::save() const {
    if (mails_.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            return lastIoError("remove", path_);
        }
        return {};
    }
    AtomicFileWriter writer(path_);
    writeMailFile(writer, mails_);
    return writer.commit();
}

}  // namespace tw
