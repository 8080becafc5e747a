#include "notify/outbox.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/line_reader.h"

namespace tw {
namespace {

// One line each: the format, then per mail its id, sender and recipients, the lines of the
// message behind "|", and "end". A line of the message never holds CR or LF.
constexpr std::string_view kFormat = "Treewarden outbox 1";
constexpr std::string_view kMail = "mail ";
constexpr std::string_view kFrom = "from ";
constexpr std::string_view kTo = "to ";
constexpr std::string_view kLine = "|";
constexpr std::string_view kEnd = "end";

bool isWhole(const KeptMail& mail) {
    return !mail.id.empty() && !mail.from.empty() && !mail.recipients.empty() &&
           !mail.message.empty();
}

}  // namespace

Outbox::Outbox(std::string programFolder)
    : path_(std::move(programFolder) + std::string(kOutboxFileName)) {}

std::vector<KeptMail> Outbox::load() {
    removeStaleTemporaries(path_);
    LineReader reader(path_);
    std::vector<KeptMail> loaded;
    KeptMail mail;
    bool inMail = false;
    std::size_t broken = 0;
    std::string_view line;
    for (bool first = true; reader.next(line); first = false) {
        if (first) {
            if (line != kFormat) {
                reportProblem("the outbox " + path_ +
                              " is not one this program wrote; left as it is");
                return {};
            }
        } else if (line.starts_with(kMail)) {
            broken += inMail ? 1 : 0;
            mail = KeptMail{std::string(line.substr(kMail.size())), {}, {}, {}};
            inMail = true;
        } else if (inMail && line.starts_with(kFrom)) {
            mail.from = line.substr(kFrom.size());
        } else if (inMail && line.starts_with(kTo)) {
            mail.recipients.emplace_back(line.substr(kTo.size()));
        } else if (inMail && line.starts_with(kLine)) {
            mail.message.append(line.substr(kLine.size())).append("\r\n");
        } else if (inMail && line == kEnd && isWhole(mail)) {
            loaded.push_back(std::exchange(mail, KeptMail{}));
            inMail = false;
        } else {
            broken += inMail ? 1 : 0;
            inMail = false;
        }
    }
    broken += inMail ? 1 : 0;
    if (!reader.error().ok() && reader.error()->errorNumber != ENOENT) {
        reportProblem("cannot read the outbox: " + reader.error()->describe());
    }
    if (broken > 0) {
        reportProblem("the outbox " + path_ + " held " + std::to_string(broken) +
                      (broken == 1 ? " mail" : " mails") + " that was not whole; dropped");
    }
    const std::lock_guard lock(mutex_);
    for (const KeptMail& kept : loaded) {
        if (std::none_of(mails_.begin(), mails_.end(),
                         [&](const KeptMail& held) { return held.id == kept.id; })) {
            mails_.push_back(kept);
        }
    }
    return loaded;
}

IoResult Outbox::keep(const KeptMail& mail) {
    const std::lock_guard lock(mutex_);
    mails_.push_back(mail);
    IoResult unsaved = save();
    if (!unsaved.ok()) {
        mails_.pop_back();  // only what the file holds counts as kept
    }
    return unsaved;
}

IoResult Outbox::forget(const std::string& id) {
    const std::lock_guard lock(mutex_);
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
    return std::any_of(mails_.begin(), mails_.end(),
                       [&](const KeptMail& held) { return held.id == id; });
}

IoResult Outbox::save() const {
    if (mails_.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            return lastIoError("remove", path_);
        }
        return {};
    }
    AtomicFileWriter writer(path_);
    writer.writeLine(kFormat);
    for (const KeptMail& mail : mails_) {
        writer.writeLine(std::string(kMail) + mail.id);
        writer.writeLine(std::string(kFrom) + mail.from);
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
    return writer.commit();
}

}  // namespace tw
