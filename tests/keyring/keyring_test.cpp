// The mail password in the desktop keyring, as the window keeps it (QtKeychain) and as
// treewarden-cli reads it (libsecret). Each suite runs in its own session (see
// CMakeLists.txt): SecretService under a private, unlocked gnome-keyring; NoSecretService on
// a bus without one; NoBus with no session bus at all.
#include "keyring/keyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "keyring/mail_password.h"
#include "keyring/secret_service.h"
#include "notify/send_mail.h"
#include "platform/diagnostics.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Failure = KeyringResult::Failure;

// Runs `work` on a thread of its own while this (the application's) thread runs its event
// loop, as the mail component's thread does beside the window.
template <typename Work>
auto onAnotherThread(Work work) {
    using Result = decltype(work());
    std::promise<Result> promise;
    auto future = promise.get_future();
    QEventLoop loop;
    std::thread thread([&] {
        promise.set_value(work());
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
    return future.get();
}

class SecretService : public testing::Test {
  protected:
    Keyring keyring_{"Treewarden test"};
};

TEST_F(SecretService, StoresReadsReplacesAndRemovesAPassword) {
    EXPECT_EQ(keyring_.read("ann").failure, Failure::NoEntry);

    ASSERT_TRUE(keyring_.store("ann", "s3cret \xC3\xBC").ok());
    ASSERT_TRUE(keyring_.store("bob", "other").ok());
    const KeyringResult read = keyring_.read("ann");
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.secret, "s3cret \xC3\xBC");

    ASSERT_TRUE(keyring_.store("ann", "new").ok());
    EXPECT_EQ(keyring_.read("ann").secret, "new");
    EXPECT_EQ(keyring_.read("bob").secret, "other");
    EXPECT_EQ(Keyring("Another service").read("ann").failure, Failure::NoEntry);

    EXPECT_TRUE(keyring_.remove("ann").ok());
    const KeyringResult gone = keyring_.read("ann");
    EXPECT_EQ(gone.failure, Failure::NoEntry);
    EXPECT_THAT(gone.detail, HasSubstr("no password is stored in the keyring for ann"));
    EXPECT_EQ(keyring_.read("bob").secret, "other");
}

TEST_F(SecretService, AnswersOtherThreadsOneAfterAnother) {
    ASSERT_TRUE(keyring_.store("ann", "s3cret").ok());
    // Each read on a thread that then ends: the keyring library must keep answering.
    for (int round = 0; round < 3; ++round) {
        const KeyringResult read = onAnotherThread([&] { return keyring_.read("ann"); });
        EXPECT_TRUE(read.ok()) << round << ": " << read.detail;
        EXPECT_EQ(read.secret, "s3cret") << round;
    }
    const PasswordAnswer answer = onAnotherThread(
        [] { return keyringPasswordLookup(Keyring("Treewarden test"))("ann", {}); });
    EXPECT_EQ(answer.kind, PasswordAnswer::Kind::Found);
    EXPECT_EQ(answer.password, "s3cret");
    EXPECT_TRUE(keyring_.read("ann").ok()) << "and the application's own thread still works";
}

TEST_F(SecretService, AWaitEndsOnStopOrTimeout) {
    // The application's thread is busy (no event loop), so the answer cannot come.
    std::stop_source stop;
    auto stopped =
        std::async(std::launch::async, [&] { return keyring_.read("ann", stop.get_token()); });
    std::this_thread::sleep_for(100ms);
    const auto stopping = std::chrono::steady_clock::now();
    stop.request_stop();
    const KeyringResult result = stopped.get();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_EQ(result.failure, Failure::Other);
    EXPECT_THAT(result.detail, HasSubstr("stopped"));

    Keyring impatient("Treewarden test");
    impatient.timeout = 300ms;
    const KeyringResult late =
        std::async(std::launch::async, [&] { return impatient.read("ann"); }).get();
    EXPECT_EQ(late.failure, Failure::Other);
    EXPECT_THAT(late.detail, HasSubstr("did not answer within 1 second"));
    QCoreApplication::processEvents();  // let the abandoned requests finish
}

// treewarden-cli reads the keyring without Qt: what the window stored, by service and user.
TEST_F(SecretService, TheCommandLineReadsWhatTheWindowStored) {
    ASSERT_TRUE(keyring_.store("ann", "s3cret \xC3\xBC").ok());
    ASSERT_TRUE(keyring_.store("bob", "other").ok());
    const PasswordLookup lookup = secretServicePasswordLookup("Treewarden test");

    const PasswordAnswer ann = lookup("ann", {});
    EXPECT_EQ(ann.kind, PasswordAnswer::Kind::Found) << ann.detail;
    EXPECT_EQ(ann.password, "s3cret \xC3\xBC");
    EXPECT_EQ(onAnotherThread([&] { return lookup("bob", {}); }).password, "other");

    ASSERT_TRUE(keyring_.remove("ann").ok());
    for (const PasswordAnswer& missing :
         {lookup("ann", {}), secretServicePasswordLookup("Another service")("bob", {})}) {
        EXPECT_EQ(missing.kind, PasswordAnswer::Kind::NoEntry) << missing.detail;
        EXPECT_TRUE(missing.password.empty());
    }
    EXPECT_THAT(lookup("ann", {}).detail,
                HasSubstr("no password is stored in the keyring for ann"));
}

// The whole way: the password from the keyring, the login over STARTTLS to a real server,
// for the window's lookup and for treewarden-cli's.
TEST_F(SecretService, MailLogsInWithThePasswordFromTheKeyring) {
    if (const std::string missing = test::smtpSinkMissing(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::TempDir dir;
    const test::TestCertificate certificate = test::testCertificate(dir / "cert");
    test::SmtpSink sink(dir / "sink", {"--starttls", certificate.certFile, certificate.keyFile,
                                       "--auth", "me:s3cret"});
    if (!sink.running()) {
        GTEST_SKIP() << "smtp-sink did not start: " << certificate.output << sink.output();
    }
    ASSERT_TRUE(keyring_.store("me", "s3cret").ok());

    MailConfig config;
    config.server = "smtp://127.0.0.1:" + std::to_string(sink.port());
    config.from = "treewarden@example.org";
    config.user = "me";
    config.caFile = certificate.certFile;
    const ProblemCapture problems;
    const PasswordLookup lookups[] = {keyringPasswordLookup(Keyring("Treewarden test")),
                                      secretServicePasswordLookup("Treewarden test")};
    for (const PasswordLookup& lookup : lookups) {
        SendMail poSendMail(config, lookup);
        MailResult result;
        QEventLoop loop;
        SendMailEmail(poSendMail, {"Report for Directory: /data"}, "ann@example.org",
                      [&](const MailResult& r) {
                          result = r;
                          QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                      });
        QTimer::singleShot(30s, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(result.sent()) << result.reason;
    }
    sink.stop();

    for (const char* mail : {"/0001.envelope", "/0002.envelope"}) {
        std::ifstream envelope(sink.folder() + mail);
        std::stringstream text;
        text << envelope.rdbuf();
        EXPECT_THAT(text.str(), HasSubstr("auth_user=me")) << mail;
        EXPECT_THAT(text.str(), HasSubstr("tls=starttls")) << mail;
    }
    for (const auto& line : problems.lines()) {
        EXPECT_THAT(line, testing::Not(HasSubstr("s3cret")));
    }
}

void expectOperationsFindNoKeyring(const char* why) {
    const Keyring keyring("Treewarden test");
    for (const KeyringResult& result :
         {keyring.read("ann"), keyring.store("ann", "s3cret"), keyring.remove("ann")}) {
        EXPECT_EQ(result.failure, Failure::NoKeyring) << result.detail;
        EXPECT_THAT(result.detail, HasSubstr(why));
    }
}

void expectLookupsFindNoKeyring(const char* why) {
    for (const PasswordLookup& lookup : {keyringPasswordLookup(), secretServicePasswordLookup()}) {
        const PasswordAnswer answer = onAnotherThread([&] { return lookup("ann", {}); });
        EXPECT_EQ(answer.kind, PasswordAnswer::Kind::NoKeyring) << answer.detail;
        EXPECT_THAT(answer.detail, HasSubstr(why));
    }
}

// Without a Secret Service (NoSecretService) or without a session bus (NoBus), every
// operation says so, and the mail's lookup passes it on.
void expectNoKeyring(const char* why) {
    expectOperationsFindNoKeyring(why);
    expectLookupsFindNoKeyring(why);
}

TEST(NoSecretService, EveryOperationSaysThereIsNoKeyring) {
    expectNoKeyring("no keyring (Secret Service) runs on this desktop");
}

TEST(NoBus, EveryOperationSaysThereIsNoKeyring) {
    expectNoKeyring("there is no session bus");
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
