#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "notify/mail_config.h"
#include "notify/mail_message.h"
#include "notify/mail_outcome.h"
#include "notify/outbox.h"
#include "platform/clock.h"
#include "platform/commit.h"
#include "platform/cycle_mail.h"
#include "platform/spooled_lines.h"

namespace tw {

inline constexpr std::string_view kNotificationSubject = "Treewarden Notification";
// What separates the addresses of the recipient list (`Text5`).
inline constexpr std::string_view kRecipientDelimiter = ";";

// The answer of a password lookup. The password never leaves the component that asked.
struct PasswordAnswer {
    enum class Kind {
        Found,
        NoKeyring,  // no keyring on this desktop (no Secret Service, no session bus)
        NoEntry,    // no password stored for the user (or the keyring is locked)
        Failed,
    };
    Kind kind = Kind::NoEntry;
    std::string password;
    std::string detail;  // in plain words, for messages
};

// Looks up the mail password of `user`; should give up soon once `stop` is requested.
// Called on the mail component's own thread.
using PasswordLookup = std::function<PasswordAnswer(const std::string& user, std::stop_token stop)>;

using MailDone = std::function<void(const MailResult&)>;

// How long a mail under way at the end of the program may still take (Exit, logout,
// SIGTERM): a few seconds, then it is cut and waits in the outbox for the next start.
inline constexpr std::chrono::seconds kMailEndGrace{3};

// The mail component, held as `poSendMail` from start-up to Exit. A mail is one value,
// handed whole to send(), which returns at once: a thread of the component's own talks to
// the mail server of the settings, with bounded connect and total times, and calls the
// completion with the result. A failure also goes to standard error.
//
// With an outbox, every mail is kept there before it goes to the server and forgotten once
// its outcome is known: a mail that the end of the program cuts short, or a crash, is sent
// by sendKept() at the next start; one the server could not take yet (it answered "try
// again later", 4xx, or could not be reached) stays kept, for those recipients it has not
// taken the mail for, and sendKept() tries it again at the next cycle, for a day. None is
// sent twice to anyone: a mail the server took is done, and a refusal (5xx) is final.
class SendMail {
    struct Job;

  public:
    // Tells the time by `clock` (the system's when null): the Date of each mail, and the
    // day of tries of a mail the server could not take.
    explicit SendMail(MailConfig config = {}, PasswordLookup passwords = {},
                      const Clock* clock = nullptr);
    ~SendMail();  // stop()
    SendMail(const SendMail&) = delete;
    SendMail& operator=(const SendMail&) = delete;

    // Checks `message`, keeps it in the outbox, queues it and returns; an empty sender is the
    // one of the settings. `done` runs on the component's thread when the mail is through
    // or has failed; for a mail refused before it is queued (a value that cannot go into a
    // mail, too many waiting, or after the end began) it runs at once on the calling thread.
    void send(MailMessage message, MailDone done = {});

    // A mail that is part of a comparison cycle's commit (platform/cycle_mail.h), in two
    // steps. stage() checks it and keeps it in `commit`, due once the commit is finished;
    // sendStaged() then queues it as send() does. A staged mail that is never sent (its
    // commit was dropped) is gone with its commit. One that the outbox could not keep in the
    // commit is kept as send() keeps it; one the check refuses is refused by sendStaged().
    class Staged {
      public:
        Staged(Staged&&) noexcept;
        Staged& operator=(Staged&&) noexcept;
        ~Staged();

      private:
        friend class SendMail;
        Staged();
        SendMail* owner_ = nullptr;
        std::unique_ptr<Job> job_;
        std::optional<MailResult> refused_;
    };
    Staged stage(MailMessage message, Commit& commit, MailDone done = {});
    void sendStaged(Staged staged);

    // Keeps the mails from now on in the outbox of `programFolder` (whose data folder lock
    // the caller holds). Once, before the first mail; later calls change nothing.
    void keepIn(const std::string& programFolder);
    // Queues what the outbox keeps (what an earlier run could not finish, and what the
    // server could not take yet), with `done` for each; the answer is how many. Called at
    // the start and once each cycle, so that a mail is tried again at most once a cycle.
    // Those already queued or under way are not queued again; those that find no room in
    // the queue stay kept for a later call. A mail whose first try is a day old is given up
    // instead, and said on standard error.
    std::size_t sendKept(const MailDone& done);

    // Settings for the mails sent from now on (a changed mail server, another sender). The
    // configuration may be changed and read from any thread.
    void configure(MailConfig config);
    MailConfig config() const;

    // Ends the component: the mail under way and those waiting have until `grace` has
    // passed to go out; then the one under way is cut and the rest dropped, kept in the
    // outbox when there is one. Their completions have run (with Cancelled) when it returns.
    // Later sends are kept and Cancelled at once.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

    // Mails waiting or under way; mails waiting behind the one under way.
    std::size_t pending() const;
    std::size_t waiting() const;

    // At most this many mails wait behind the one under way.
    static constexpr std::size_t kMaxWaiting = 16;
    // How long a mail the server could not take is tried again, from its first try.
    static constexpr std::chrono::hours kTryFor{24};

  private:
    struct Worker;

    // The end begins: the worker takes no new mail after the one under way, and that one
    // has until `grace` has passed.
    void beginStop(std::chrono::milliseconds grace);

    // The job of `message`, checked: with the refusal when the check refuses it.
    std::unique_ptr<Job> prepare(MailMessage message, MailDone done,
                                 std::optional<MailResult>& refused);
    void run();
    // Queues `job` unless the end has begun or the queue is full; the refusal otherwise.
    std::optional<MailResult> enqueue(std::unique_ptr<Job>& job);
    // The password of the configured user for this mail (none when there is no user): from
    // the password file when the configuration names one, else from the lookup. Said on
    // standard error when there is none.
    PasswordAnswer lookUpPassword(const MailConfig& config, std::stop_token stop) const;
    // The password lookup, the transfer set-up and the transfer (the job check came first).
    MailResult deliver(Job& job);
    // The outcome: said on standard error when it is not Sent, with what becomes of the
    // mail; the outbox told; `done` run.
    void finish(Job& job, MailResult outcome);
    // Keeps the mail for those still due, or forgets it when nobody is.
    void keepOrForget(const Job& job, const std::vector<std::string>& tryAgainFor);
    // "the program ended before ...", saying where the mail is kept.
    MailResult cancelled(const Job& job) const;
    // A day of tries did not get it through.
    MailResult givenUp(const Job& job) const;

    MailConfig config_;
    PasswordLookup passwords_;
    SystemClock systemClock_;
    const Clock* clock_;
    std::unique_ptr<Outbox> outbox_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker: a job, or the end
    std::condition_variable settled_;  // stop(): nothing waits or is under way any more
    std::deque<std::unique_ptr<Job>> queue_;
    bool busy_ = false;
    std::string underWay_;  // the id of the mail under way
    // Mails staged whose commits are not settled yet: sendKept() leaves them to sendStaged().
    std::vector<std::string> staged_;
    bool ending_ = false;  // no more sends; the queue goes on until stop() cuts it
    std::chrono::steady_clock::time_point endBy_;
    std::stop_source stopSource_;     // cuts the mail under way and drops the queue
    std::unique_ptr<Worker> worker_;  // the libcurl handles, made with the thread
    std::thread thread_;
};

// Builds the notification mail, once, and hands it to `poSendMail`: the body is every line of
// `List3`, each followed by CR LF; the recipients are `Text5`, trimmed, split at ";".
void SendMailEmail(SendMail& poSendMail, const SpooledLines& List3, const std::string& Text5,
                   MailDone done = {});

// The mail of one comparison cycle, as its commit takes it: SendMailEmail's mail, staged in the
// cycle's commit, then sent once the commit is finished.
class CycleMail final : public MailStep {
  public:
    CycleMail(SendMail& poSendMail, std::string Text5, MailDone done);

    void keep(const SpooledLines& List3, Commit& commit) override;
    void send() override;

  private:
    SendMail& poSendMail_;
    std::string Text5_;
    MailDone done_;
    std::optional<SendMail::Staged> staged_;
};

}  // namespace tw
