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
#include "notify/mail_outcome.h"
#include "notify/outbox.h"
#include "platform/spooled_lines.h"

namespace tw {

inline constexpr std::string_view kNotificationSubject = "Treewarden Notification";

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

// The mail component, held as `poSendMail` from start-up to Exit. Each mail is set up by the
// operations below, in their numbered order, and then handed to send(), which returns at
// once: a thread of the component's own talks to the server, with bounded connect and total
// times, and calls the completion with the result. A failure also goes to standard error.
// The set-up operations and send() are called from one thread (the window's).
//
// With an outbox, every mail is kept there before it goes to the server and forgotten once
// its outcome is known: a mail that the end of the program cuts short, or a crash, is sent
// by sendKept() at the next start, and none is sent twice.
class SendMail {
  public:
    explicit SendMail(MailConfig config = {}, PasswordLookup passwords = {});
    ~SendMail();  // stop()
    SendMail(const SendMail&) = delete;
    SendMail& operator=(const SendMail&) = delete;

    // 1. The mail server to use: `server` when it is not empty, else the configured one;
    //    `server` is set to the answer too.
    std::string lookupServer(std::string& server) const;
    // 2.
    void setServer(std::string server);
    // 3. Recipients in call 7 are separated by this text.
    void setDelimiter(std::string delimiter);
    // 4. The body, lines ended by CR LF.
    void setMessage(std::string message);
    // 5.
    void setSubject(std::string subject);
    // 6. Empty: the configured sender.
    void setFrom(std::string from);
    // 7. Addresses separated by the delimiter; blanks around them and empty pieces are
    //    dropped.
    void setRecipients(std::string recipients);
    // 8. Checks the mail as set up so far, keeps it in the outbox, queues it and returns.
    //    `done` runs on the component's thread when the mail is through or has failed; for a
    //    mail refused before it is queued (a value that cannot go into a mail, too many
    //    waiting, or after the end began) it runs at once on the calling thread.
    void send(MailDone done = {});

    // Keeps the mails from now on in the outbox of `programFolder` (whose data folder lock
    // the caller holds). Once, before the first mail; later calls change nothing.
    void keepIn(const std::string& programFolder);
    // Queues what the outbox kept from an earlier run, with `done` for each; the answer is
    // how many. Those already queued are not queued again; those that find no room in the
    // queue stay kept for a later start.
    std::size_t sendKept(const MailDone& done);
    // The outbox file, or empty without one.
    std::string outboxPath() const;

    // Settings for the mails sent from now on (a changed mail server, another sender). The
    // configuration may be changed and read from any thread.
    void configure(MailConfig config);
    MailConfig config() const;
    // The sender address of the configuration, with its default filled in.
    std::string senderAddress() const;

    // Ends the component: the mail under way and those waiting have until `grace` has
    // passed to go out; then the one under way is cut and the rest dropped, kept in the
    // outbox when there is one. Their completions have run (with Cancelled) when it returns.
    // Later sends are kept and Cancelled at once.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // The same without waiting, for a caller whose event loop must go on meanwhile (the
    // keyring answers there): the end begins, and stop() finishes it, at the latest when
    // `grace` has passed.
    void beginStop(std::chrono::milliseconds grace);

    // Mails waiting or under way; mails waiting behind the one under way.
    std::size_t pending() const;
    std::size_t waiting() const;

    // At most this many mails wait behind the one under way.
    static constexpr std::size_t kMaxWaiting = 16;

  private:
    struct Job;
    struct Worker;

    void run();
    // Queues `job` unless the end has begun or the queue is full; the refusal otherwise.
    std::optional<MailResult> enqueue(std::unique_ptr<Job>& job);
    // The password of the configured user for this mail (none when there is no user): from
    // the password file when the configuration names one, else from the lookup. Said on
    // standard error when there is none.
    PasswordAnswer lookUpPassword(const MailConfig& config, std::stop_token stop) const;
    // The password lookup, the transfer set-up and the transfer (the job check came first).
    MailResult deliver(Job& job);
    // The outcome: said on standard error when it is not Sent, the outbox told, `done` run.
    void finish(Job& job, const MailResult& result);
    // "the program ended before ...", saying where the mail is kept.
    MailResult cancelled(const Job& job) const;

    MailConfig config_;
    PasswordLookup passwords_;
    std::unique_ptr<Outbox> outbox_;

    // The mail being set up.
    std::string server_;
    std::string delimiter_ = ";";
    std::string message_;
    std::string subject_;
    std::string from_;
    std::string recipients_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker: a job, or the end
    std::condition_variable settled_;  // stop(): nothing waits or is under way any more
    std::deque<std::unique_ptr<Job>> queue_;
    bool busy_ = false;
    std::string underWay_;  // the id of the mail under way
    bool ending_ = false;   // no more sends; the queue goes on until stop() cuts it
    std::chrono::steady_clock::time_point endBy_;
    std::stop_source stopSource_;     // cuts the mail under way and drops the queue
    std::unique_ptr<Worker> worker_;  // the libcurl handles, made with the thread
    std::thread thread_;
};

// Runs the eight operations of `component` in their order for one mail: the server it looks
// up, ";" between the recipients, `body` (lines ended by CR LF), `subject`, the configured
// sender, and `recipients`; then returns at once (see SendMail::send).
void sendMessage(SendMail& component, std::string body, std::string subject, std::string recipients,
                 MailDone done);

// Mails the notification lines: the body is every line of `List3`, each followed by CR LF;
// the recipients are `Text5`, trimmed, separated by ";".
void SendMailEmail(SendMail& poSendMail, const SpooledLines& List3, const std::string& Text5,
                   MailDone done = {});

}  // namespace tw
