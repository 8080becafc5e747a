/*
 * Sends mails through libcurl, one at a time, on a thread started with the first queued mail.
 * prepare() makes a Job of a message, enqueue() writes it to the outbox and queues it, run() takes
 * it to deliver(), and finish() settles the outbox and runs the completion. sendStaged() and
 * sendKept() join that path at enqueue() with mails from a commit or from the outbox. mutex_
 * guards the queue, the settings and the ids of mails already spoken for. finish() locks it too,
 * so callers must have released it.
 */
#include "notify/send_mail.h"

#include <algorithm>
#include <variant>

#include "notify/mail_message.h"
#include "notify/password_file.h"
#include "notify/smtp_transfer.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {
namespace {

// libcurl wants its global set-up done before other calls and not repeated by racing threads;
// call_once covers several SendMail objects in one process.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailResult result(MailResult::Kind kind, std::string reason, int curlCode = 0) {
    return {kind, std::move(reason), curlCode};
}

// Why the envelope cannot go to `server`, or nothing: the job check, before anything is
// kept or sent.
std::optional<MailResult> envelopeProblem(const std::string& server, const KeptMail& mail,
                                          const std::string& subject, const MailConfig& config) {
    using Kind = MailResult::Kind;
    if (mail.recipients.empty()) {
        return result(Kind::NoRecipients, "the recipient list holds no address");
    }
    if (auto problem = serverProblem(server)) {
        return result(Kind::InvalidSetting, *problem);
    }
    // From here the first problem found is the one reported: each later check runs only while
    // `problem` is empty.
    std::optional<std::string> problem = addressProblem(mail.from, "sender");
    for (std::size_t i = 0; i < mail.recipients.size() && !problem; ++i) {
        problem = addressProblem(mail.recipients[i], "recipient");
    }
    if (!problem) {
        problem = headerValueProblem(subject, "subject");
    }
    if (!problem) {
        problem = headerValueProblem(config.user, "mail user");
    }
    if (!problem) {
        problem = headerValueProblem(config.caFile, "certificate file name");
    }
    if (problem) {
        return result(Kind::InvalidSetting, *problem);
    }
    return std::nullopt;
}

// "ann@example.org, bob@example.org", to name them in a reason.
std::string shownAddresses(const std::vector<std::string>& addresses) {
    std::string shown;
    for (const std::string& address : addresses) {
        shown += (shown.empty() ? "" : ", ") + printableName(address);
    }
    return shown;
}

// Keeps order and number, so the result can stand for the recipients one to one, as in
// `tryAgainFor` when the queue is full.
std::vector<std::string> envelopeAddresses(const std::vector<std::string>& recipients) {
    std::vector<std::string> addresses;
    addresses.reserve(recipients.size());
    for (const std::string& recipient : recipients) {
        addresses.push_back(envelopeAddress(recipient));
    }
    return addresses;
}

}  // namespace

// One mail with its own copy of the settings, so that a configure() while it waits does not change
// how it is sent.
struct SendMail::Job {
    Job(KeptMail kept, MailConfig settings, MailDone completion)
        : server(settings.server.empty() ? std::string(kDefaultMailServer) : settings.server),
          mail(std::move(kept)),
          config(std::move(settings)),
          done(std::move(completion)) {}

    // Must stay declared before `config`: members are initialised in this order, and this one
    // reads `settings` before `config` moves it away.
    std::string server;
    KeptMail mail;
    MailConfig config;
    MailDone done;
    std::optional<std::chrono::system_clock::time_point> triedAt;  // when this try began
};

// What the thread needs of libcurl. stop() reaches into it from other threads to cut a transfer,
// so it is made before the thread and freed after the join.
struct SendMail::Worker {
    Worker() : multi(curl_multi_init()) {}
    ~Worker() {
        sockets.cutAll();
        curl_multi_cleanup(multi);
    }
    // A copy would clean up the same multi handle twice.
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    CURLM* multi;
    Sockets sockets;
};

// Without a clock, `clock_` points at the object's own systemClock_, so the object must not be
// copied or moved.
SendMail::SendMail(MailConfig config, PasswordLookup passwords, const Clock* clock)
    : config_(std::move(config)),
      passwords_(std::move(passwords)),
      clock_(clock != nullptr ? clock : &systemClock_) {
    initialiseCurl();
}

SendMail::~SendMail() {
    stop();
}

void SendMail::configure(MailConfig config) {
    const std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

MailConfig SendMail::config() const {
    const std::lock_guard lock(mutex_);
    return config_;
}

std::size_t SendMail::pending() const {
    const std::lock_guard lock(mutex_);
    // `busy_` stays set until the completion has returned, so a completion that asks still counts
    // its own mail: two queued and one under way give 3, while waiting() gives 2.
    return queue_.size() + (busy_ ? 1 : 0);
}

std::size_t SendMail::waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

// Must come before the first mail because finish(), cancelled() and sendStaged() read `outbox_`
// without the lock.
void SendMail::keepIn(const std::string& programFolder) {
    const std::lock_guard lock(mutex_);
    if (!outbox_) {
        outbox_ = std::make_unique<Outbox>(programFolder);
    }
}

// Returns a job even when the check refuses the mail, since finish() needs its completion and
// recipients to tell the caller. The id and the formatted message are then left empty.
std::unique_ptr<SendMail::Job> SendMail::prepare(MailMessage message, MailDone done,
                                                 std::optional<MailResult>& refused) {
    auto job = std::make_unique<Job>(KeptMail{}, config(), std::move(done));
    KeptMail& mail = job->mail;
    if (message.from.empty()) {
        message.from = job->config.from.empty() ? defaultMailFrom() : job->config.from;
    }
    mail.from = message.from;
    mail.recipients = message.recipients;
    refused = envelopeProblem(job->server, mail, message.subject, job->config);
    if (!refused) {
        // One reading of the clock serves both the id and the message. The id comes first, because
        // it goes into the message and is also the key the outbox and `staged_` know the mail by.
        const auto now = clock_->wallNow();
        mail.id = newMessageId(envelopeAddress(mail.from), now);
        mail.message = formatMessage(message, now, mail.id);
    }
    return job;
}

void SendMail::send(MailMessage message, MailDone done) {
    std::optional<MailResult> refused;
    std::unique_ptr<Job> job = prepare(std::move(message), std::move(done), refused);
    if (!refused) {
        refused = enqueue(job);
    }
    // enqueue() takes the job over only when it queues it, so after a refusal `job` still holds
    // the mail.
    if (refused) {
        finish(*job, *refused);
    }
}

SendMail::Staged::Staged() = default;
SendMail::Staged::Staged(Staged&&) noexcept = default;
SendMail::Staged& SendMail::Staged::operator=(Staged&&) noexcept = default;

SendMail::Staged::~Staged() {
    // Once sendStaged() or a move has taken `job_`, it is null and nothing happens here. While it
    // is held, the SendMail must outlive this object.
    if (owner_ != nullptr && job_) {  // never sent: its commit was dropped
        const std::lock_guard lock(owner_->mutex_);
        std::erase(owner_->staged_, job_->mail.id);
    }
}

SendMail::Staged SendMail::stage(MailMessage message, Commit& commit, MailDone done) {
    Staged staged;
    staged.job_ = prepare(std::move(message), std::move(done), staged.refused_);
    // The refusal travels with the staged mail until sendStaged() reports it. `owner_` is still
    // null, so dropping it touches nothing.
    if (staged.refused_) {
        return staged;
    }
    Outbox* outbox = nullptr;
    {
        const std::lock_guard lock(mutex_);
        outbox = outbox_.get();
        staged.owner_ = this;
        // Noted before the outbox hears of the mail, so that a sendKept() on another thread cannot
        // pick it up in between.
        staged_.push_back(staged.job_->mail.id);
    }
    if (outbox != nullptr) {
        // A failure does not stop the cycle: enqueue() later finds that the outbox does not hold
        // the mail and keeps it then.
        if (const IoResult unkept = outbox->keepWith(staged.job_->mail, commit); !unkept.ok()) {
            reportError("cannot keep the mail with the writes of the cycle (" + unkept->describe() +
                        "); it is kept when it is sent");
        }
    }
    return staged;
}

void SendMail::sendStaged(Staged staged) {
    // Taking the job out turns off the clean-up in ~Staged(), so the id has to be erased from
    // `staged_` below.
    std::unique_ptr<Job> job = std::move(staged.job_);
    if (staged.refused_) {
        finish(*job, *staged.refused_);
        return;
    }
    // Copied now, because enqueue() may move the job away.
    const std::string id = job->mail.id;
    if (outbox_) {
        // Its commit put it in the due file: into the outbox now, so that it is kept once.
        if (const IoResult untaken = outbox_->takeDue(); !untaken.ok()) {
            reportError("cannot take the mail of the cycle into the outbox (" +
                        untaken->describe() + "); it may be sent again at the next start");
        }
    }
    std::optional<MailResult> refused = enqueue(job);
    {
        // Only now: until it is queued, sendKept() is to leave it alone.
        const std::lock_guard lock(mutex_);
        std::erase(staged_, id);
    }
    if (refused) {
        finish(*job, *refused);
    }
}

std::optional<MailResult> SendMail::enqueue(std::unique_ptr<Job>& job) {
    {
        const std::lock_guard lock(mutex_);
        // Mails from a commit or from sendKept() are normally held already and are not written a
        // second time.
        if (outbox_ && !outbox_->holds(job->mail.id)) {
            // Before it goes anywhere, so that an end at any moment finds it kept.
            if (const IoResult unkept = outbox_->keep(job->mail); !unkept.ok()) {
                reportError("cannot keep the mail in the outbox (" + unkept->describe() +
                            "); it is lost if the program ends before it is through");
            }
        }
        // Tested after the keeping, so that a mail handed in during the end is still there for the
        // next start.
        if (ending_) {
            return cancelled(*job);
        }
        // With 16 waiting, the next one is refused, whether or not another is under way.
        if (queue_.size() >= kMaxWaiting) {
            MailResult full = result(MailResult::Kind::TooManyWaiting,
                                     std::to_string(queue_.size()) +
                                         " mails are already waiting for the mail server " +
                                         serverName(job->server));
            // Naming every recipient makes finish() keep the mail for a later cycle instead of
            // forgetting it.
            full.tryAgainFor = envelopeAddresses(job->mail.recipients);
            return full;
        }
        queue_.push_back(std::move(job));
        // The worker is made first, as the new thread uses it. A finished thread stays joinable
        // until stop() joins it, and by then `ending_` turns mails away above, so no second thread
        // is started.
        if (!thread_.joinable()) {
            worker_ = std::make_unique<Worker>();
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
    return std::nullopt;
}

// Sorts the kept mails into those given up, those refused and those queued. `done` runs before
// this returns for the first two, on the calling thread; the answer counts all three.
std::size_t SendMail::sendKept(const MailDone& done) {
    std::vector<KeptMail> kept;
    std::size_t room = 0;
    // Read before the lock is taken: config() locks the same mutex, which is not recursive.
    const MailConfig current = config();
    {
        const std::lock_guard lock(mutex_);
        if (!outbox_) {
            return 0;
        }
        kept = outbox_->held();
        // What is queued or under way is in the outbox too: not twice. A staged mail goes
        // with sendStaged() once its commit is finished.
        std::erase_if(kept, [&](const KeptMail& mail) {
            return std::any_of(queue_.begin(), queue_.end(),
                               [&](const auto& job) { return job->mail.id == mail.id; }) ||
                   mail.id == underWay_ ||
                   std::find(staged_.begin(), staged_.end(), mail.id) != staged_.end();
        });
        // With 14 queued there is room for 2. The min() keeps the unsigned subtraction from
        // wrapping.
        room = kMaxWaiting - std::min(kMaxWaiting, queue_.size());
    }
    const auto now = clock_->wallNow();
    std::size_t handed = 0;
    for (KeptMail& mail : kept) {
        // A mail never tried has no `firstTried` and cannot be overdue; one first tried exactly 24
        // hours ago is.
        const bool overdue = mail.firstTried && now - *mail.firstTried >= kTryFor;
        // An overdue mail goes on even with no room, because giving it up takes no place in the
        // queue.
        if (!overdue && room == 0) {
            continue;  // stays kept for a later call
        }
        ++handed;
        auto job = std::make_unique<Job>(std::move(mail), current, done);
        if (overdue) {
            finish(*job, givenUp(*job));
            continue;
        }
        --room;
        // The settings may have changed since the mail was kept, so the envelope is checked again.
        // The subject is empty here because it is already inside the formatted message.
        if (auto refused = envelopeProblem(job->server, job->mail, {}, job->config)) {
            // enqueue() can still refuse despite the room counted above, when other threads have
            // filled the queue or the end has begun meanwhile.
            finish(*job, *refused);
        } else if (auto late = enqueue(job)) {
            finish(*job, *late);
        }
    }
    return handed;
}

void SendMail::beginStop(std::chrono::milliseconds grace) {
    {
        const std::lock_guard lock(mutex_);
        const auto by = std::chrono::steady_clock::now() + grace;
        // A second call can bring the deadline forward but not push it back: with 3 seconds left,
        // a call with no grace ends the wait now, and one with 10 seconds changes nothing.
        endBy_ = ending_ ? std::min(endBy_, by) : by;
        ending_ = true;
    }
    wake_.notify_all();
}

void SendMail::stop(std::chrono::milliseconds grace) {
    beginStop(grace);
    {
        std::unique_lock lock(mutex_);
        // Returns early once all mails are through; with no grace left it goes straight on to the
        // cut.
        settled_.wait_until(lock, endBy_, [&] { return queue_.empty() && !busy_; });
        // Requested before the sockets are cut, so that deliver() sees the broken transfer as a
        // cancelled mail and not as a server failure.
        stopSource_.request_stop();
        // Null when no mail was ever queued. The lock is needed because enqueue() creates it under
        // the same one.
        if (worker_) {
            curl_multi_wakeup(worker_->multi);
            // From here: libcurl may wait inside a call (for the reply to the final dot)
            // where no wake-up reaches it.
            worker_->sockets.cutAll();
        }
    }
    wake_.notify_all();
    // From a completion (the component's own thread) the thread ends by itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void SendMail::run() {
    const std::stop_token stop = stopSource_.get_token();
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty() || ending_; });
            // After beginStop() the queue is still worked off while the grace lasts: `ending_`
            // alone ends the loop just when nothing is left.
            if (stop.stop_requested() || queue_.empty()) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            // Set in the same locked step that takes the job off the queue, so that sendKept()
            // finds the mail in one place or the other at any moment.
            underWay_ = job->mail.id;
        }
        // Runs without the lock, so that send() and the counts do not wait for the mail server.
        const MailResult outcome = deliver(*job);
        finish(*job, outcome);
        {
            const std::lock_guard lock(mutex_);
            // Cleared after finish(), so that stop() does not take the mail as settled before its
            // completion has run.
            busy_ = false;
        }
        settled_.notify_all();
    }
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const std::lock_guard lock(mutex_);
        // Swapped out under the lock and finished outside it, since finish() locks the mutex
        // itself and completions may call back in.
        dropped.swap(queue_);
    }
    for (auto& job : dropped) {
        finish(*job, cancelled(*job));
    }
    settled_.notify_all();
}

// enqueue() calls this with the mutex held, so it must not lock it.
MailResult SendMail::cancelled(const Job& job) const {
    std::string reason = "the program ended before the mail could be sent";
    if (outbox_ && outbox_->holds(job.mail.id)) {
        reason += "; it is kept in " + outbox_->path() + " and sent at the next start";
    }
    return result(MailResult::Kind::Cancelled, std::move(reason));
}

// `firstTried` must be set; sendKept() calls this only for overdue mails, which have it. No
// `tryAgainFor` is given, so finish() forgets the mail.
MailResult SendMail::givenUp(const Job& job) const {
    return result(MailResult::Kind::GivenUp,
                  "the mail server " + serverName(job.server) + " could not take the mail to " +
                      shownAddresses(job.mail.recipients) + " in a day of tries since " +
                      timestampText(*job.mail.firstTried) + "; given up");
}

// The order matters: the report is written first, then the outbox is brought up to date, then the
// mail stops being under way, and the completion runs last, with no lock held, so it may send
// again.
void SendMail::finish(Job& job, MailResult outcome) {
    outcome.triedBefore = job.mail.firstTried.has_value();
    // A cancelled mail has no outcome yet, so its outbox entry is left as it is for the next
    // start.
    const bool known = outcome.kind != MailResult::Kind::Cancelled;
    if (!outbox_ || !known) {
        outcome.tryAgainFor.clear();  // nothing keeps it for another try
    }
    if (!outcome.tryAgainFor.empty()) {
        std::string fate = "; it is kept in " + outbox_->path() + " and tried again";
        // Names are added when some recipients are done: if one of three is still due, the reason
        // names that one.
        if (outcome.tryAgainFor.size() < job.mail.recipients.size()) {
            fate += " for " + shownAddresses(outcome.tryAgainFor);
        }
        outcome.reason += fate + " at the next cycle";
    }
    if (outcome.kind == MailResult::Kind::SomeRefused) {
        reportError("mail not sent to every recipient: " + outcome.reason);
    } else if (!outcome.sent()) {
        // One that the end cut short is kept for the next start.
        reportProblem(
            "mail not sent: " + outcome.reason,
            outcome.kind == MailResult::Kind::Cancelled ? Severity::Warning : Severity::Error);
    }
    if (outbox_ && known) {
        keepOrForget(job, outcome.tryAgainFor);
    }
    {
        // The outbox says what became of it now: a look at what is kept, from the
        // completion on, may hand it out again.
        const std::lock_guard lock(mutex_);
        // Mails refused before they were queued come through here too, and must not clear the id
        // of another that is under way.
        if (underWay_ == job.mail.id) {
            underWay_.clear();
        }
    }
    if (job.done) {
        job.done(outcome);
    }
}

void SendMail::keepOrForget(const Job& job, const std::vector<std::string>& tryAgainFor) {
    if (tryAgainFor.empty()) {
        // Its outcome is known (and told): not to be sent again.
        if (const IoResult kept = outbox_->forget(job.mail.id); !kept.ok()) {
            reportError("cannot take the mail out of the outbox (" + kept->describe() +
                        "); it may be sent again at the next start");
        }
        return;
    }
    // Only to those still due, so that nobody gets it twice; the day of tries counts from
    // the first.
    KeptMail due = job.mail;
    due.recipients = tryAgainFor;
    // An earlier first try stands, so the day is not begun anew with each cycle. A mail turned
    // away by a full queue has no `triedAt`, so its day has not begun.
    if (!due.firstTried) {
        due.firstTried = job.triedAt;
    }
    if (const IoResult kept = outbox_->update(due); !kept.ok()) {
        reportProblem("cannot keep the mail in the outbox as it stands now (" + kept->describe() +
                      "); the next start goes by what the file held before");
    }
}

PasswordAnswer SendMail::lookUpPassword(const MailConfig& config, std::stop_token stop) const {
    const std::string& user = config.user;
    // No user means no login is wanted, so nothing is reported.
    if (user.empty()) {
        return {};
    }
    // Stands when there is neither a password file nor a lookup; a file takes precedence over the
    // lookup.
    PasswordAnswer password{PasswordAnswer::Kind::NoKeyring, {}, "no keyring is in use"};
    if (!config.passwordFile.empty()) {
        // Read for each mail, so that a changed file counts from the next mail on.
        password = readPasswordFile(config.passwordFile, config.passwordFileIsCredential
                                                             ? PasswordFileKind::Credential
                                                             : PasswordFileKind::Named);
    } else if (passwords_) {
        password = passwords_(user, std::move(stop));
    }
    if (password.kind != PasswordAnswer::Kind::Found) {
        // Without a password the mail still goes, without a login; a server that needs one
        // answers 530 and the reason says why there was none.
        reportProblem("no password for the mail user " + printableName(user) + " (" +
                      password.detail + "); sending without a login");
    }
    return password;
}

// Runs on the component's thread without the mutex. It leaves `job.mail` as it was, so that
// finish() can tell an earlier try from this one.
MailResult SendMail::deliver(Job& job) {
    const std::stop_token stop = stopSource_.get_token();
    job.triedAt = clock_->wallNow();
    PasswordAnswer password = lookUpPassword(job.config, stop);
    // The lookup may have taken a while, so the end is looked for again before a connection is
    // opened.
    if (stop.stop_requested()) {
        return cancelled(job);
    }
    const bool login = password.kind == PasswordAnswer::Kind::Found;

    SmtpTransfer transfer;
    if (!transfer.ready()) {
        return result(MailResult::Kind::Failed, "the mail library could not be started");
    }
    transfer.setUp(job.server, job.mail, job.config, login ? &password.password : nullptr,
                   worker_->sockets);
    const std::optional<CURLcode> code = transfer.run(worker_->multi, worker_->sockets, stop);
    // Overwritten after run() and not sooner, because setUp() was given a pointer to it.
    std::fill(password.password.begin(), password.password.end(), '\0');
    // A mail the server took is sent, whenever the end came; anything else cut by the end
    // waits in the outbox.
    if (code != CURLE_OK && stop.stop_requested()) {
        return cancelled(job);
    }
    if (!code) {
        return result(MailResult::Kind::Failed, "the mail library failed");
    }

    // Taken from the job and not from the current settings, so that the reason describes the
    // transfer that was made.
    TransferFacts facts;
    facts.server = job.server;
    facts.user = job.config.user;
    facts.login = login;
    facts.passwordDetail = password.detail;
    facts.from = envelopeAddress(job.mail.from);
    facts.recipients = envelopeAddresses(job.mail.recipients);
    facts.caFile = job.config.caFile;
    facts.systemCaFile = systemCaFile();
    facts.connectTimeout = job.config.connectTimeout;
    facts.totalTimeout = job.config.totalTimeout;
    return describeTransfer(*code, transfer.error(*code), transfer.transcript(), facts);
}

namespace {

// Leaves the sender empty, for prepare() to fill in from the settings.
MailMessage notificationMail(const SpooledLines& List3, const std::string& Text5) {
    std::string body;
    const IoResult unread = List3.forEach([&](std::string_view line) {
        body += line;
        body += "\r\n";
    });
    // The lines read before the failure stay in the body, and the note after them tells the reader
    // that the list is cut short.
    if (!unread.ok()) {
        body += "(the other changes could not be read back: " + unread->describe() + ")\r\n";
    }
    return MailMessage{{},
                       splitRecipients(trimBlanks(Text5), kRecipientDelimiter),
                       std::string(kNotificationSubject),
                       std::move(body)};
}

}  // namespace

void SendMailEmail(SendMail& poSendMail, const SpooledLines& List3, const std::string& Text5,
                   MailDone done) {
    poSendMail.send(notificationMail(List3, Text5), std::move(done));
}

CycleMail::CycleMail(SendMail& poSendMail, std::string Text5, MailDone done)
    : poSendMail_(poSendMail), Text5_(std::move(Text5)), done_(std::move(done)) {}

void CycleMail::keep(const SpooledLines& List3, Commit& commit) {
    // `done_` is copied, not moved, so it is still there for a later keep().
    staged_ = poSendMail_.stage(notificationMail(List3, Text5_), commit, done_);
}

void CycleMail::send() {
    // Without a keep() before it this does nothing, and the reset makes a second call do nothing
    // too.
    if (staged_) {
        poSendMail_.sendStaged(std::move(*staged_));
        staged_.reset();
    }
}

}  // namespace tw
