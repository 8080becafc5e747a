// The notification mail against a real SMTP server on loopback (smtp-sink), which each test
// starts with the options it needs and stops at its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notify/send_mail.h"
#include "platform/diagnostics.h"
#include "support/manual_clock.h"
#include "support/scripted_smtp.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using Kind = MailResult::Kind;
using test::closedPort;
using test::ReceivedMail;

// The lookup owns its password, so it stays valid after the caller's string is gone. It ignores
// the user name and the stop token and answers at once, which keeps keyrings out of the tests.
PasswordLookup passwordIs(std::string password) {
    return [password = std::move(password)](const std::string&, std::stop_token) {
        return PasswordAnswer{PasswordAnswer::Kind::Found, password, {}};
    };
}

// Lines that are easy to damage on the way: a lone dot ends an SMTP message unless it is escaped,
// the two spaces before Docs must survive, and the two bytes C3 A9 are one UTF-8 letter that has
// to match the declared charset.
const std::vector<std::string> kList3 = {
    "Report for Directory: /data",
    "Monitoring Period: Between 01/02/2006 10:00 and 01/02/2006 11:00:",
    "Deleted: notes.txt From  Docs",
    ".",
    "Added: caf\xC3\xA9.txt To  Docs",
};

// A test calls startSink() first, then config(), which needs the port of the running server, and
// then sends through sendAndWait(). What SendMail reports on standard error is read from
// problems_. The members are destroyed in reverse order, so the server goes before base_, the
// directory it works in.
class Mail : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so a machine without smtp-sink
        // reports skipped tests and not failed ones.
        if (const std::string missing = test::smtpSinkMissing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    // Returns a result for the caller to assert on, because a fatal assertion in here would leave
    // just this helper and let the test go on without a server. The new sink is built before the
    // old one in sink_ is released, so a test that starts a second one resets sink_ and clears its
    // directory first.
    testing::AssertionResult startSink(const std::vector<std::string>& options = {}) {
        sink_ = std::make_unique<test::SmtpSink>(base_ / "sink", options);
        if (!sink_->running()) {
            return testing::AssertionFailure() << "smtp-sink did not start: " << sink_->output();
        }
        return testing::AssertionSuccess();
    }

    // A failure is recorded with EXPECT, since ASSERT can't be used in a function that returns a
    // value. key() asks for the same directory, so that both paths belong to one certificate.
    std::string certificate() {
        const test::TestCertificate made = test::testCertificate(base_ / "cert");
        EXPECT_TRUE(made.made) << made.output;
        return made.certFile;
    }
    std::string key() { return test::testCertificate(base_ / "cert").keyFile; }

    // Without a running sink the port is 0, which suits tests that put in another server address
    // afterwards. Both timeouts lie well under the 30 seconds sendAndWait() allows, so a silent
    // server shows up as a MailResult and not as a hung test.
    MailConfig config(const std::string& scheme = "smtp") const {
        MailConfig config;
        config.server = scheme + "://127.0.0.1:" + std::to_string(sink_ ? sink_->port() : 0);
        config.from = "treewarden@example.org";
        config.connectTimeout = 5s;
        config.totalTimeout = 10s;
        return config;
    }

    // Turns the callback into a blocking call. The promise is shared because it can't be copied,
    // while a stored callback may have to be, and because the callback may still be held after
    // this function returns. The callback must come exactly once: a second set_value() would
    // throw.
    static MailResult sendAndWait(SendMail& mail, const std::string& Text5,
                                  const std::vector<std::string>& List3 = kList3) {
        auto promise = std::make_shared<std::promise<MailResult>>();
        auto future = promise->get_future();
        SendMailEmail(mail, List3, Text5,
                      [promise](const MailResult& r) { promise->set_value(r); });
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within 30 seconds";
            // stop() answers the mails still pending with Cancelled, so the get() below returns
            // instead of blocking for good.
            mail.stop();
        }
        return future.get();
    }

    test::TempDir base_;
    std::unique_ptr<test::SmtpSink> sink_;
    ProblemCapture problems_;
};

TEST_F(Mail, ArrivesWithItsEnvelopeHeadersAndBody) {
    ASSERT_TRUE(startSink());
    SendMail poSendMail(config());
    // The blanks around the address must be gone from both the envelope and the To header checked
    // below.
    const MailResult result = sendAndWait(poSendMail, "  ann@example.org  ");
    EXPECT_TRUE(result.sent()) << result.reason;
    // A mail that went through leaves nothing on standard error.
    EXPECT_THAT(problems_.lines(), IsEmpty());

    const auto mails = sink_->mails();
    ASSERT_EQ(mails.size(), 1U);
    const ReceivedMail& mail = mails.front();
    EXPECT_EQ(mail.field("mail_from"), "treewarden@example.org");
    EXPECT_THAT(mail.all("rcpt_to"), ElementsAre("ann@example.org"));
    EXPECT_EQ(mail.field("tls"), "none");
    EXPECT_EQ(mail.field("auth_user"), "");

    // Stricter than the header checks that follow: From has to be the very first line and end in
    // CRLF.
    EXPECT_TRUE(mail.data.starts_with("From: treewarden@example.org\r\n")) << mail.data;
    EXPECT_EQ(mail.header("To"), "ann@example.org");
    EXPECT_EQ(mail.header("Subject"), "Treewarden Notification");
    EXPECT_THAT(mail.header("Date"), MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}"));
    // One @ and no blanks or inner brackets; the part after the @ is the domain of the sender set
    // in config().
    EXPECT_THAT(mail.header("Message-ID"), MatchesRegex("<[^@<> ]+@example\\.org>"));
    EXPECT_EQ(mail.header("MIME-Version"), "1.0");
    EXPECT_EQ(mail.header("Content-Type"), "text/plain; charset=UTF-8");
    // The body is the list with CRLF after each line and nothing added. The lone dot has to come
    // back as one dot, which shows that it was escaped for sending and did not cut off the line
    // after it.
    std::string body;
    for (const auto& line : kList3) {
        body += line + "\r\n";
    }
    EXPECT_EQ(mail.body(), body);
}

TEST_F(Mail, TwoRecipientsBothReceiveIt) {
    ASSERT_TRUE(startSink());
    SendMail poSendMail(config());
    const MailResult result = sendAndWait(poSendMail, "ann@example.org; bob@example.org");
    EXPECT_TRUE(result.sent()) << result.reason;
    const auto mails = sink_->mails();
    // One message with two envelope recipients, not one message for each. The semicolon of the
    // setting becomes the comma that a To header requires.
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_THAT(mails[0].all("rcpt_to"), ElementsAre("ann@example.org", "bob@example.org"));
    EXPECT_EQ(mails[0].header("To"), "ann@example.org, bob@example.org");
}

TEST_F(Mail, ARefusedRecipientKeepsTheMailFromNobodyElse) {
    // The option takes a pattern, and this one matches bob alone, the middle of three, so the
    // recipient after the refused one is tested as well.
    ASSERT_TRUE(startSink({"--reject-rcpt", "^bob@"}));
    SendMail poSendMail(config());
    const MailResult result =
        sendAndWait(poSendMail, "ann@example.org; bob@example.org; cid@example.org");
    // SomeRefused doesn't count as sent although two recipients have the mail: sent() means that
    // nobody was left out.
    EXPECT_EQ(result.kind, Kind::SomeRefused) << result.reason;
    EXPECT_FALSE(result.sent());
    EXPECT_THAT(result.reason, HasSubstr("refused the recipient <bob@example.org> (550"));
    EXPECT_THAT(result.reason, HasSubstr("the others got the mail"));
    // A partial delivery has its own wording on standard error; a complete failure begins with
    // "mail not sent: " instead.
    EXPECT_THAT(problems_.lines(),
                ElementsAre("mail not sent to every recipient: " + result.reason));
    const auto mails = sink_->mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_THAT(mails[0].all("rcpt_to"), ElementsAre("ann@example.org", "cid@example.org"));
}

TEST_F(Mail, GoesOverTlsAndLogsInOnlyThere) {
    struct Case {
        const char* name;
        std::vector<std::string> sinkOptions;  // CERT and KEY stand for the test certificate
        const char* scheme;
        const char* password;  // nullptr: no login
        const char* tls;
    };
    const std::vector<Case> cases = {
        {"STARTTLS offered", {"--starttls", "CERT", "KEY"}, "smtp", nullptr, "starttls"},
        {"STARTTLS required",
         {"--starttls", "CERT", "KEY", "--require-starttls"},
         "smtp",
         nullptr,
         "starttls"},
        {"TLS from the start", {"--smtps", "CERT", "KEY"}, "smtps", nullptr, "smtps"},
        {"login after STARTTLS",
         {"--starttls", "CERT", "KEY", "--auth", "me:s3cret"},
         "smtp",
         "s3cret",
         "starttls"},
        {"login over smtps",
         {"--smtps", "CERT", "KEY", "--auth", "me:s3cret"},
         "smtps",
         "s3cret",
         "smtps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CERT and KEY are replaced here because the real paths lie in this test's temporary
        // directory and aren't known when the table is written.
        std::vector<std::string> options;
        for (const auto& option : c.sinkOptions) {
            options.push_back(option == "CERT" ? certificate() : option == "KEY" ? key() : option);
        }
        ASSERT_TRUE(startSink(options));
        MailConfig settings = config(c.scheme);
        // The certificate the server shows is also the one the client is told to trust. Without
        // this line the TLS cases would end in CertificateNotVerified, as the failure table below
        // expects.
        settings.caFile = certificate();
        settings.user = c.password != nullptr ? "me" : "";
        // Cases without a password get neither a user nor a lookup, so no login is tried and
        // auth_user stays empty.
        SendMail poSendMail(settings, c.password != nullptr ? passwordIs(c.password) : nullptr);
        const MailResult result = sendAndWait(poSendMail, "ann@example.org");
        EXPECT_TRUE(result.sent()) << result.reason;
        const auto mails = sink_->mails();
        ASSERT_EQ(mails.size(), 1U);
        EXPECT_EQ(mails[0].field("tls"), c.tls);
        EXPECT_EQ(mails[0].field("auth_user"), c.password != nullptr ? "me" : "");
        // The server is stopped before its directory is deleted. With the directory cleared, the
        // next case starts from nothing and can expect exactly one mail.
        sink_.reset();
        std::filesystem::remove_all(base_ / "sink");
    }
}

// Every failure: a clear result, one line on standard error, and no mail.
TEST_F(Mail, FailuresAreReportedInPlainWords) {
    struct Case {
        const char* name;
        std::vector<std::string> sinkOptions;  // empty: no server at all
        std::function<void(MailConfig&)> adjust;
        PasswordLookup passwords;
        const char* Text5;
        Kind kind;
        const char* reason;
    };
    // The lambdas run inside the loop, after config() has filled in the defaults, so they change
    // just what their case is about.
    const auto withCa = [this](MailConfig& c) { c.caFile = certificate(); };
    const auto asMe = [this](MailConfig& c) {
        c.caFile = certificate();
        c.user = "me";
    };
    const PasswordLookup noKeyring = [](const std::string&, std::stop_token) {
        return PasswordAnswer{PasswordAnswer::Kind::NoKeyring, {}, "no keyring here"};
    };
    // The rows with no sink options still get a plain working server from the loop, so "no mail
    // arrived" means the mail was held back and not that there was nowhere to send it. The two
    // rows with a line break would add a Bcc header if the text were copied into the message as it
    // is. The last two rows shorten a timeout to keep the test fast, and the reason must name that
    // same number of seconds.
    const std::vector<Case> cases = {
        {"blank recipients", {}, {}, {}, "   ", Kind::NoRecipients, "holds no address"},
        {"only delimiters", {}, {}, {}, " ; ; ", Kind::NoRecipients, "holds no address"},
        {"header in a recipient",
         {},
         {},
         {},
         "ann@example.org\r\nBcc: eve@example.org",
         Kind::InvalidSetting,
         "holds a line break"},
        {"header in the sender",
         {},
         [](MailConfig& c) { c.from = "t@example.org\r\nBcc: eve@example.org"; },
         {},
         "ann@example.org",
         Kind::InvalidSetting,
         "the sender"},
        {"not a mail server",
         {},
         [](MailConfig& c) { c.server = "http://127.0.0.1/"; },
         {},
         "ann@example.org",
         Kind::InvalidSetting,
         "is not smtp://host:port"},
        {"password in the server URL",
         {},
         [](MailConfig& c) { c.server = "smtp://me:pw@127.0.0.1:25"; },
         {},
         "ann@example.org",
         Kind::InvalidSetting,
         "holds a login"},
        {"every recipient refused",
         {"--reject-rcpt", "^b"},
         {},
         {},
         "bob@example.org; bill@example.org",
         Kind::RecipientRefused,
         "refused the recipients <bob@example.org> (550 5.1.1 <bob@example.org>: Recipient "
         "address rejected) and <bill@example.org> (550"},
        {"certificate not trusted",
         {"--starttls", "CERT", "KEY"},
         {},
         {},
         "ann@example.org",
         Kind::CertificateNotVerified,
         "could not be verified"},
        {"wrong password",
         {"--starttls", "CERT", "KEY", "--auth", "me:s3cret"},
         asMe,
         passwordIs("wrong"),
         "ann@example.org",
         Kind::LoginRefused,
         "refused the login of me (535"},
        {"login without STARTTLS",
         {"--auth", "me:s3cret"},
         asMe,
         passwordIs("s3cret"),
         "ann@example.org",
         Kind::TlsUnavailable,
         "offers no STARTTLS, so the login was not sent"},
        {"STARTTLS chosen, not offered",
         {"--reject-rcpt", "^nobody@"},  // a plain server
         [](MailConfig& c) { c.requireStartTls = true; },
         {},
         "ann@example.org",
         Kind::TlsUnavailable,
         "offers no STARTTLS, so the mail was not sent in the clear"},
        {"login needed, no keyring",
         {"--starttls", "CERT", "KEY", "--auth", "me:s3cret"},
         asMe,
         noKeyring,
         "ann@example.org",
         Kind::LoginRequired,
         "no password for me: no keyring here"},
        {"login needed, no user",
         {"--starttls", "CERT", "KEY", "--auth", "me:s3cret"},
         withCa,
         {},
         "ann@example.org",
         Kind::LoginRequired,
         "set a mail user"},
        {"server down",
         {},
         [](MailConfig& c) { c.server = "smtp://127.0.0.1:" + std::to_string(closedPort()); },
         {},
         "ann@example.org",
         Kind::ServerNotAnswering,
         "cannot connect to the mail server"},
        {"no greeting",
         {"--stall"},
         [](MailConfig& c) { c.connectTimeout = 1s; },
         {},
         "ann@example.org",
         Kind::ServerNotAnswering,
         "did not answer within 1 second"},
        {"no answer to the message",
         {"--stall-data"},
         [](MailConfig& c) { c.totalTimeout = 2s; },
         {},
         "ann@example.org",
         Kind::ServerNotAnswering,
         "did not answer within 2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.sinkOptions.empty()) {
            std::vector<std::string> options;
            for (const auto& option : c.sinkOptions) {
                options.push_back(option == "CERT"  ? certificate()
                                  : option == "KEY" ? key()
                                                    : option);
            }
            ASSERT_TRUE(startSink(options));
        } else {
            // This also runs for "server down", whose adjust then points the client at a closed
            // port instead of this sink.
            ASSERT_TRUE(startSink());  // a server that must not be reached
        }
        MailConfig settings = config();
        if (c.adjust) {
            c.adjust(settings);
        }
        // problems_ collects over the whole test, so the lines of this case are the ones after
        // this count.
        const std::size_t reportedBefore = problems_.lines().size();
        SendMail poSendMail(settings, c.passwords);
        const auto started = std::chrono::steady_clock::now();
        const MailResult result = sendAndWait(poSendMail, c.Text5);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(result.kind, c.kind) << result.reason;
        EXPECT_THAT(result.reason, HasSubstr(c.reason));
        // The longest timeout a case waits for is 2 seconds, which leaves room for a slow machine
        // while a fallback to the 10 seconds of config() would still be noticed.
        EXPECT_LT(took, 5s) << "bounded by the timeouts";
        const auto all = problems_.lines();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(reportedBefore),
                                             all.end());
        ASSERT_FALSE(lines.empty());
        // Other lines may come before it, but the result is the last one and repeats the reason
        // given to the callback word for word.
        EXPECT_EQ(lines.back(), "mail not sent: " + result.reason);
        // Goes through the earlier lines too, since the server's replies or a notice about the
        // login could carry the password as well.
        for (const auto& line : lines) {
            EXPECT_THAT(line, testing::Not(HasSubstr("s3cret")));
        }
        // Has to be asked before the reset below, while the sink and its directory still exist.
        EXPECT_THAT(sink_->mails(0, 0ms), IsEmpty());
        sink_.reset();
        std::filesystem::remove_all(base_ / "sink");
    }
}

TEST_F(Mail, WithoutAPasswordTheMailGoesWithoutLogin) {
    ASSERT_TRUE(startSink());
    MailConfig settings = config();
    settings.user = "me";
    // The same answer that ends in LoginRequired in the failure table. Here the server asks for no
    // login, so the mail goes out and the missing password is worth a notice, not a failure.
    SendMail poSendMail(settings, [](const std::string&, std::stop_token) {
        return PasswordAnswer{PasswordAnswer::Kind::NoKeyring, {}, "no keyring here"};
    });
    const MailResult result = sendAndWait(poSendMail, "ann@example.org");
    EXPECT_TRUE(result.sent()) << result.reason;
    EXPECT_THAT(problems_.lines(), ElementsAre(HasSubstr("sending without a login")));
    const auto mails = sink_->mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(mails[0].field("auth_user"), "");
}

TEST_F(Mail, SendReturnsAtOnceAndStopEndsEverythingWithinASecond) {
    ASSERT_TRUE(startSink({"--stall"}));
    MailConfig settings = config();
    // Both timeouts are far longer than the test, so a quick end can come only from stop().
    settings.connectTimeout = 60s;
    settings.totalTimeout = 60s;
    SendMail poSendMail(settings);

    std::mutex mutex;
    std::vector<MailResult> results;
    // Takes the mutex itself, so the test must not hold it while calling SendMailEmail() or
    // stop(): the refusal is answered inside the call, and locking a std::mutex twice on one
    // thread is undefined.
    const auto collect = [&](const MailResult& r) {
        const std::lock_guard lock(mutex);
        results.push_back(r);
    };
    const auto started = std::chrono::steady_clock::now();
    SendMailEmail(poSendMail, kList3, "ann@example.org", collect);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    // waiting() leaves out the mail being sent. If the loop below began while the first still held
    // a waiting place, two mails would be refused instead of one.
    while (poSendMail.waiting() > 0) {  // until the first is under way
        std::this_thread::sleep_for(5ms);
    }
    // With 16 waiting places this sends 17 mails: 16 fill the queue and the 17th is refused.
    for (std::size_t i = 0; i < SendMail::kMaxWaiting + 1; ++i) {
        SendMailEmail(poSendMail, kList3, "ann@example.org", collect);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    {
        // One under way, kMaxWaiting waiting, the last one refused at once.
        const std::lock_guard lock(mutex);
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].kind, Kind::TooManyWaiting);
        EXPECT_THAT(results[0].reason, HasSubstr("16 mails are already waiting"));
    }
    // The mail under way plus the 16 waiting make 17; the refused one is not counted.
    EXPECT_EQ(poSendMail.pending(), SendMail::kMaxWaiting + 1);

    // Without the pause stop() might come before the connection is made, and the harder case,
    // interrupting a wait on an open connection, would go untested.
    std::this_thread::sleep_for(300ms);  // the first is connected and waits for a greeting
    const auto stopping = std::chrono::steady_clock::now();
    poSendMail.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    const std::lock_guard lock(mutex);
    // 18 answers: the early refusal, the mail under way and the 16 that were waiting. stop()
    // returns only after the callbacks have run, so they can be counted at once.
    ASSERT_EQ(results.size(), SendMail::kMaxWaiting + 2);
    // Starts at 1 because the first answer is the TooManyWaiting checked above.
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].kind, Kind::Cancelled);
    }
    EXPECT_EQ(poSendMail.pending(), 0U);

    // Read without the lock: a mail given to a stopped SendMail is answered before send() returns.
    MailResult late;
    poSendMail.send(MailMessage{{}, {"ann@example.org"}, "late", "a line\r\n"},
                    [&](const MailResult& r) { late = r; });
    EXPECT_EQ(late.kind, Kind::Cancelled);
}

// The end of the program: a mail under way has a few seconds; one that is not through by
// then is kept in the outbox (which holds it from before it went), and the next start
// sends it, once.
TEST_F(Mail, AMailCutShortAtTheEndIsKeptAndSentOnceAtTheNextStart) {
    ASSERT_TRUE(startSink({"--stall-data"}));
    const std::string folder = base_.path() + "/";
    const std::string outbox = base_ / ".TWMail.outbox";
    auto promise = std::make_shared<std::promise<MailResult>>();
    std::string kept;
    {
        SendMail poSendMail(config());
        // Must come before the mail is handed over, as the outbox is written when the mail is
        // taken on.
        poSendMail.keepIn(folder);
        SendMailEmail(poSendMail, kList3, "ann@example.org",
                      [promise](const MailResult& r) { promise->set_value(r); });
        // Kept while it goes: a crash now loses nothing.
        kept = base_.readFile(".TWMail.outbox");
        // Read straight after SendMailEmail() returned, so the mail has to be in the file by then
        // and not at some later time.
        EXPECT_THAT(kept, HasSubstr("\nto ann@example.org\r\n"));
        std::this_thread::sleep_for(500ms);  // the message is out; the server never answers
        const auto stopping = std::chrono::steady_clock::now();
        // The argument is how long the mail under way may still take. This server keeps silent
        // after the message, so the second runs out and the mail is cut off; the limit of 3
        // seconds leaves some slack on top.
        poSendMail.stop(1s);
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s) << "the end waited";
    }
    const MailResult cut = promise->get_future().get();
    EXPECT_EQ(cut.kind, Kind::Cancelled);
    EXPECT_EQ(cut.reason, "the program ended before the mail could be sent; it is kept in " +
                              outbox + " and sent at the next start");
    // Compared as a whole: the try that was cut off must not change or drop what was stored.
    EXPECT_EQ(base_.readFile(".TWMail.outbox"), kept);
    sink_.reset();
    std::filesystem::remove_all(base_ / "sink");

    // An ordinary server this time, so the kept mail can go through. It has a new port, which the
    // config() calls below pick up.
    ASSERT_TRUE(startSink());
    // Two program starts in a row: the first finds the kept mail and sends it, the second must
    // find the outbox empty.
    for (int start = 0; start < 2; ++start) {
        SendMail poSendMail(config());
        poSendMail.keepIn(folder);
        auto sent = std::make_shared<std::promise<MailResult>>();
        const std::size_t queued =
            poSendMail.sendKept([sent](const MailResult& r) { sent->set_value(r); });
        if (start == 0) {
            ASSERT_EQ(queued, 1U);
            // Waited for in the first round alone; with nothing queued the callback isn't called
            // and get() would block forever.
            const MailResult r = sent->get_future().get();
            EXPECT_TRUE(r.sent()) << r.reason;
        } else {
            EXPECT_EQ(queued, 0U) << "a mail that went is sent again";
        }
    }
    const auto mails = sink_->mails();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_THAT(mails[0].all("rcpt_to"), ElementsAre("ann@example.org"));
    // The Message-ID is stored with the mail and not made anew when it is sent, so the received
    // mail can be matched to the stored one.
    EXPECT_NE(kept.find("mail " + mails[0].header("Message-ID")), std::string::npos)
        << "not the mail that was kept";
    EXPECT_FALSE(std::filesystem::exists(outbox));
}

TEST_F(Mail, TheEndLetsAMailUnderWayFinish) {
    ASSERT_TRUE(startSink());
    SendMail poSendMail(config());
    poSendMail.keepIn(base_.path() + "/");
    MailResult result;
    SendMailEmail(poSendMail, kList3, "ann@example.org", [&](const MailResult& r) { result = r; });
    // Called straight after the mail was handed over, so the mail is most likely still under way
    // or not begun. The grace period is an upper limit: stop() returns once the mail is through.
    // The test then reads result without a lock, relying on the callback having run by that time.
    poSendMail.stop(std::chrono::seconds(10));
    EXPECT_TRUE(result.sent()) << result.reason;
    EXPECT_EQ(sink_->mails().size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(base_ / ".TWMail.outbox")) << "a mail sent stays kept";

    // After the end, a mail is kept at once for the next start.
    SendMailEmail(poSendMail, kList3, "bob@example.org", [&](const MailResult& r) { result = r; });
    // The second callback has overwritten result before SendMailEmail() returned. Although the
    // answer is Cancelled, the mail isn't lost: it goes to the outbox without a try.
    EXPECT_EQ(result.kind, Kind::Cancelled);
    EXPECT_THAT(result.reason, HasSubstr("it is kept in"));
    EXPECT_THAT(base_.readFile(".TWMail.outbox"), HasSubstr("\nto bob@example.org\r\n"));
}

TEST_F(Mail, WithoutASenderInTheSettingsItComesFromThisMachine) {
    ASSERT_TRUE(startSink());
    MailConfig settings = config();
    // An empty sender is what the settings give when the user has chosen none.
    settings.from.clear();
    SendMail poSendMail(settings);
    const MailResult result = sendAndWait(poSendMail, "ann@example.org");
    EXPECT_TRUE(result.sent()) << result.reason;
    const auto mails = sink_->mails();
    ASSERT_EQ(mails.size(), 1U);
    // The envelope and the From header must agree on the replacement address.
    EXPECT_EQ(mails[0].field("mail_from"), defaultMailFrom());
    EXPECT_EQ(mails[0].header("From"), defaultMailFrom());
    EXPECT_THAT(defaultMailFrom(), testing::StartsWith("treewarden@"));
}

// A mail the server could not take is kept and tried again at the next cycle (a call of
// sendKept), for a day, for those it is still due to; none goes to anyone twice.
class MailTriedAgain : public Mail {
  protected:
    // The answers to the mails sendKept() handed on, once each has come.
    static std::vector<MailResult> sendKeptAndWait(SendMail& mail) {
        // Shared with the callback, so an answer that comes after the 30 seconds still finds its
        // mutex and list alive.
        struct Answers {
            std::mutex mutex;
            std::condition_variable came;
            std::vector<MailResult> results;
        };
        auto answers = std::make_shared<Answers>();
        // The mutex isn't held during this call, since a callback may run before sendKept()
        // returns. The answers are counted from the start, and how many to expect is known only
        // afterwards.
        const std::size_t handed = mail.sendKept([answers](const MailResult& r) {
            const std::lock_guard lock(answers->mutex);
            answers->results.push_back(r);
            answers->came.notify_all();
        });
        std::unique_lock lock(answers->mutex);
        // With nothing handed on the condition holds at once, 0 >= 0, so an empty outbox costs no
        // waiting. Answers that came before this line are counted too, because the condition is
        // checked before the first wait.
        if (!answers->came.wait_for(lock, 30s, [&] { return answers->results.size() >= handed; })) {
            ADD_FAILURE() << "no answer within 30 seconds";
        }
        return answers->results;
    }

    // Keeps the sender and the timeouts of config() and replaces the address, which would have
    // port 0 as long as no sink runs.
    MailConfig configFor(const std::string& server) const {
        MailConfig settings = config();
        settings.server = server;
        return settings;
    }
    std::string folder() const { return base_.path() + "/"; }
    std::string outbox() const { return base_ / ".TWMail.outbox"; }
    // The outbox file is removed with its last mail, so its existence tells whether some mail is
    // still due.
    bool kept() const { return std::filesystem::exists(outbox()); }
};

TEST_F(MailTriedAgain, OnlyThoseTheServerCouldNotTakeItForGetItAtTheNextCycleOnce) {
    using Replies = test::ScriptedSmtp::Replies;
    // Starts from the default replies, with which the server takes everything, so a case names
    // just the reply that differs.
    const auto replies = [](const std::function<void(Replies&)>& adjust) {
        Replies chosen;
        adjust(chosen);
        return chosen;
    };
    const std::vector<std::string> everyone = {"ann@example.org", "bob@example.org",
                                               "cid@example.org"};
    struct Case {
        const char* name;
        Replies firstTry;
        Kind kind;
        std::vector<std::string> tookAtFirst;  // whom the server took the mail for at once
        std::vector<std::string> triedAgainFor;
    };
    // In SMTP a reply starting with 4 is temporary and one starting with 5 is final, and that
    // digit decides who is tried again. The kind of the result doesn't tell: "the sender deferred"
    // and "the sender refused" are both ServerRefused, but the first keeps the mail for all three
    // recipients and the second for none.
    const std::vector<Case> cases = {
        {"busy at the greeting",
         replies([](Replies& r) { r.greeting = "421 4.3.2 busy"; }),
         Kind::ServerRefused,
         {},
         everyone},
        {"the sender deferred",
         replies([](Replies& r) { r.mailFrom = "451 4.3.0 try later"; }),
         Kind::ServerRefused,
         {},
         everyone},
        {"every recipient deferred",
         replies([&](Replies& r) {
             for (const auto& address : everyone) {
                 r.recipients[address] = "450 4.2.1 mailbox busy";
             }
         }),
         Kind::RecipientRefused,
         {},
         everyone},
        {"the message deferred",
         replies([](Replies& r) { r.message = "451 4.3.0 queue full"; }),
         Kind::ServerRefused,
         {},
         everyone},
        {"one took it, one deferred, one refused",
         replies([](Replies& r) {
             // Ann gets the mail at the first try, bob's 451 makes him due again, and cid's 550 is
             // final. The retry therefore goes to bob alone; sending it to the whole list would
             // give ann a second copy.
             r.recipients["bob@example.org"] = "451 4.3.0 greylisted";
             r.recipients["cid@example.org"] = "550 5.1.1 no such user";
         }),
         Kind::SomeRefused,
         {"ann@example.org"},
         {"bob@example.org"}},
        {"one deferred, the others refused",
         replies([](Replies& r) {
             r.recipients["ann@example.org"] = "450 4.2.1 mailbox busy";
             r.recipients["bob@example.org"] = "550 5.1.1 no such user";
             r.recipients["cid@example.org"] = "550 5.1.1 no such user";
         }),
         Kind::RecipientRefused,
         {},
         {"ann@example.org"}},
        {"the message deferred after a refused recipient",
         replies([](Replies& r) {
             // Ann and bob were accepted as recipients, but the 451 after the message means that
             // neither has it. Both stay due, while cid's refusal stands.
             r.recipients["cid@example.org"] = "550 5.1.1 no such user";
             r.message = "451 4.3.0 queue full";
         }),
         Kind::ServerRefused,
         {},
         {"ann@example.org", "bob@example.org"}},
        {"the sender refused",
         replies([](Replies& r) { r.mailFrom = "553 5.7.1 not yours"; }),
         Kind::ServerRefused,
         {},
         {}},
        {"the message refused",
         replies([](Replies& r) { r.message = "554 5.6.0 spam"; }),
         Kind::ServerRefused,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedSmtp server(c.firstTry);
        SendMail poSendMail(configFor(server.url()));
        poSendMail.keepIn(folder());
        const MailResult first =
            sendAndWait(poSendMail, "ann@example.org; bob@example.org; cid@example.org");
        EXPECT_EQ(first.kind, c.kind) << first.reason;
        EXPECT_EQ(first.tryAgainFor, c.triedAgainFor) << first.reason;
        // If nobody is left to try, the outbox must be gone right after the first answer and not
        // just after the next cycle.
        EXPECT_EQ(kept(), !c.triedAgainFor.empty());
        // With everyone still due the reason names no recipients and ends in a fixed phrase. With
        // some of them due it has to say whom the next try is for.
        if (c.triedAgainFor.size() == everyone.size()) {
            EXPECT_THAT(first.reason, testing::EndsWith("; it is kept in " + outbox() +
                                                        " and tried again at the next cycle"));
        } else if (!c.triedAgainFor.empty()) {
            EXPECT_THAT(first.reason, HasSubstr(" and tried again for " + c.triedAgainFor[0]));
        }

        server.answer({});  // from now on it takes everything
        const std::vector<MailResult> retried = sendKeptAndWait(poSendMail);
        // One mail is handed on again however many recipients it is due to.
        ASSERT_EQ(retried.size(), c.triedAgainFor.empty() ? 0U : 1U);
        if (!retried.empty()) {
            EXPECT_TRUE(retried[0].sent()) << retried[0].reason;
            EXPECT_TRUE(retried[0].triedBefore);
        }
        // A cycle after the successful retry must find nothing left.
        EXPECT_THAT(sendKeptAndWait(poSendMail), IsEmpty()) << "tried again twice";
        EXPECT_FALSE(kept());

        std::vector<std::vector<std::string>> took;
        std::set<std::string> ids;
        for (const auto& mail : server.taken()) {
            // The recipients are kept per mail and in the order of arrival, so the comparison
            // below sees both who got the mail and in which try.
            took.push_back(mail.recipients);
            ids.insert(ReceivedMail{mail.data, {}}.header("Message-ID"));
        }
        std::vector<std::vector<std::string>> expected;
        // The first delivery comes before the retry, and a try that reached nobody leaves no
        // entry. For "one took it, one deferred, one refused" this gives {ann}, {bob}; for "the
        // message refused" it gives an empty list.
        for (const auto& recipients : {c.tookAtFirst, c.triedAgainFor}) {
            if (!recipients.empty()) {
                expected.push_back(recipients);
            }
        }
        EXPECT_EQ(took, expected);
        // The retry must carry the Message-ID of the first try, so two deliveries still give one
        // id. There is none at all where no mail was taken.
        EXPECT_LE(ids.size(), 1U) << "the mail tried again is another mail";
    }
}

// smtp-sink, which cannot say "try again later", can be gone or keep the message waiting: a
// mail that no server took goes once it is back.
TEST_F(MailTriedAgain, AMailNoServerTookGoesOnceTheServerIsBack) {
    struct Case {
        const char* name;
        std::vector<std::string> sinkOptions;  // empty: no server at all
    };
    const std::vector<Case> cases = {{"server down", {}},
                                     {"no answer to the message", {"--stall-data"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address for "server down". The other case replaces it below, once its sink has a
        // port.
        MailConfig settings = configFor("smtp://127.0.0.1:" + std::to_string(closedPort()));
        if (!c.sinkOptions.empty()) {
            ASSERT_TRUE(startSink(c.sinkOptions));
            settings = config();
            // The sink holds the message back without an answer; this ends the first try after 2
            // seconds instead of 10.
            settings.totalTimeout = 2s;
        }
        SendMail poSendMail(settings);
        poSendMail.keepIn(folder());
        const MailResult first = sendAndWait(poSendMail, "ann@example.org; bob@example.org");
        EXPECT_EQ(first.kind, Kind::ServerNotAnswering) << first.reason;
        EXPECT_THAT(first.reason, HasSubstr("tried again at the next cycle"));
        // Takes away the first server and what it stored, so the mail counted at the end can only
        // have come to the second one.
        sink_.reset();
        std::filesystem::remove_all(base_ / "sink");

        ASSERT_TRUE(startSink());
        // The new sink has another port. The kept mail goes to the server configured at the time
        // of the retry, not to the one it was first meant for.
        poSendMail.configure(config());
        const std::vector<MailResult> retried = sendKeptAndWait(poSendMail);
        ASSERT_EQ(retried.size(), 1U);
        EXPECT_TRUE(retried[0].sent()) << retried[0].reason;
        EXPECT_THAT(sendKeptAndWait(poSendMail), IsEmpty());
        const auto mails = sink_->mails();
        ASSERT_EQ(mails.size(), 1U);
        EXPECT_THAT(mails[0].all("rcpt_to"), ElementsAre("ann@example.org", "bob@example.org"));
        sink_.reset();
        std::filesystem::remove_all(base_ / "sink");
    }
}

// The day counts from the first try, also across starts; then the mail is given up without
// another try, and standard error says so.
TEST_F(MailTriedAgain, AMailTheServerCouldNotTakeForADayIsGivenUpAndSaysSo) {
    test::ScriptedSmtp::Replies deferred;
    deferred.message = "451 4.3.0 try later";
    test::ScriptedSmtp server(deferred);
    // Declared before the SendMail objects that hold a pointer to it, so it outlives them.
    test::ManualClock clock;
    clock.wall = test::localTime(2026, 12, 18, 10, 0);
    {
        // The scope ends this SendMail as the end of the program would. From here on the mail
        // exists only in the outbox.
        SendMail poSendMail(configFor(server.url()), {}, &clock);
        poSendMail.keepIn(folder());
        EXPECT_FALSE(sendAndWait(poSendMail, "ann@example.org").sent());
    }
    const std::string keptAtFirst = base_.readFile(".TWMail.outbox");

    // One hour short of the day: the mail is tried once more, and the server defers it again.
    clock.advance(23h);
    {
        SendMail nextStart(configFor(server.url()), {}, &clock);
        nextStart.keepIn(folder());
        const std::vector<MailResult> retried = sendKeptAndWait(nextStart);
        ASSERT_EQ(retried.size(), 1U);
        EXPECT_FALSE(retried[0].sent());
        EXPECT_TRUE(retried[0].triedBefore);
        // The time of the first try must stay as it was. If the retry at 23 hours stored its own
        // time, only one hour would have passed at the next start and the mail would not be given
        // up.
        EXPECT_EQ(base_.readFile(".TWMail.outbox"), keptAtFirst) << "the first try was forgotten";
    }

    // Now exactly 24 hours after the first try, so the limit itself already counts as over.
    clock.advance(1h);
    server.answer({});  // it would take the mail now, but the day is over
    SendMail lastStart(configFor(server.url()), {}, &clock);
    lastStart.keepIn(folder());
    const std::vector<MailResult> given = sendKeptAndWait(lastStart);
    // Giving up is answered through the same callback as a try, so the mail still counts as handed
    // on.
    ASSERT_EQ(given.size(), 1U);
    EXPECT_EQ(given[0].kind, Kind::GivenUp);
    EXPECT_EQ(given[0].reason, "the mail server 127.0.0.1:" + std::to_string(server.port()) +
                                   " could not take the mail to ann@example.org in a day of "
                                   "tries since 18/12/2026 10:00; given up");
    // The two failed tries left lines of their own, so the one about giving up is the last.
    EXPECT_EQ(problems_.lines().back(), "mail not sent: " + given[0].reason);
    EXPECT_FALSE(kept());
    // The server would have taken the mail by now, so an empty list shows that it wasn't even
    // offered.
    EXPECT_THAT(server.taken(), IsEmpty()) << "tried after the day";
}

}  // namespace
}  // namespace tw
