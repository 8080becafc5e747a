// The program session on real trees and data folders, with real SMTP servers on loopback:
// whose data folder it uses, what it mails, what it holds back and what its end keeps.
#include "session/program_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

#include "notify/outbox.h"
#include "platform/data_file_names.h"
#include "platform/diagnostics.h"
#include "support/cycle_rig.h"
#include "support/faulty_file_system.h"
#include "support/lock_holder.h"
#include "support/manual_clock.h"
#include "support/scripted_smtp.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A mail server that takes the connection and never says a word: a mail to it stays under
// way until it is cut.
class SilentServer {
  public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(fd_, any, size) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, any, &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_;
    int port_ = 0;
};

class Session : public testing::Test {
  protected:
    Session() {
        tree_.writeFile("Docs/notes.txt", "notes");
        tree_.writeFile("Music/song.mp3", "song");
    }

    std::unique_ptr<ProgramSession> makeSession() {
        return std::make_unique<ProgramSession>(data_.path() + "/", fileSystem_, clock_);
    }

    MonitorInputs inputs(bool mail) const {
        MonitorInputs inputs = test::inputsFor(tree_.path());
        inputs.sendMail = mail;
        inputs.recipients = " ann@example.org;bob@example.org ";
        return inputs;
    }

    static MailConfig mailTo(const std::string& server) {
        MailConfig config;
        config.server = server;
        config.from = "watch@example.org";
        return config;
    }

    // The baseline, then `file` of the tree deleted: the session's next cycle has a change
    // to report.
    void baselineThenDelete(ProgramSession& session, const char* file) const {
        ASSERT_TRUE(session.takeBaseline().usable());
        std::filesystem::remove(tree_ / file);
    }

    std::string outbox() const { return data_ / kOutboxFileName; }

    test::TempDir data_;
    test::TempDir tree_;
    test::FaultyFileSystem fileSystem_;
    test::ManualClock clock_;
    ProblemCapture problems_;
};

TEST_F(Session, UsesTheDataFolderOnlyOnceItHoldsItsLockAndPreparesTheReportOnce) {
    auto other =
        std::make_unique<test::LockHolder>(data_.path() + "/", test::LockHolder::Kind::DataFolder);
    auto session = makeSession();
    const std::optional<LockRefusal> refused = session->takeDataFolder();
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->heldByAnother());
    EXPECT_EQ(refused->holder, other->pid());
    EXPECT_FALSE(session->holdsDataFolder());

    other.reset();
    EXPECT_FALSE(session->takeDataFolder().has_value());
    EXPECT_TRUE(session->holdsDataFolder());
    const std::optional<ReportOutcome> prepared = session->useDataFolder();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_TRUE(prepared->written());
    EXPECT_EQ(data_.readFile("TWReport.txt").substr(0, 6), "Action");
    EXPECT_FALSE(session->useDataFolder().has_value()) << "prepared a second time";
}

TEST_F(Session, MailsTheChangesOfACycleOnlyWhileMailIsOnToTheRecipientsOfItsInputs) {
    test::ScriptedSmtp server;
    for (const bool mail : {false, true}) {
        auto session = makeSession();
        session->useDataFolder();
        session->startMail(mailTo(server.url()), {});
        session->useInputs(inputs(mail));
        ASSERT_TRUE(session->takeBaseline().usable());
        tree_.writeFile(mail ? "Docs/second.txt" : "Docs/first.txt");
        ASSERT_EQ(session->runCycle().result, CycleOutcome::Result::Changes);
        EXPECT_TRUE(session->waitForMail({}));
    }
    const std::vector<test::ScriptedSmtp::Taken> taken = server.taken();
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].recipients,
              (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
    EXPECT_NE(taken[0].data.find("Added: second.txt To  Docs"), std::string::npos);
    EXPECT_EQ(taken[0].data.find("first.txt"), std::string::npos);
}

// Either end of a mail under way, from either order of the start (the window makes the mail
// component before it has the data folder, treewarden-cli after): the mail has its few
// seconds, and is then kept beside the report.
TEST_F(Session, AMailTheEndCutsShortIsKeptAfterItsFewSeconds) {
    const SilentServer silent;
    for (const bool window : {true, false}) {
        auto session = makeSession();
        if (window) {
            session->startMail(mailTo(silent.url()), {});
            session->useDataFolder();
        } else {
            session->useDataFolder();
            session->startMail(mailTo(silent.url()), {});
        }
        session->useInputs(inputs(true));
        baselineThenDelete(*session, window ? "Music/song.mp3" : "Docs/notes.txt");
        ASSERT_EQ(session->runCycle().result, CycleOutcome::Result::Changes);

        const auto began = Steady::now();
        if (window) {
            std::promise<void> gone;
            session->endMail([&gone] { gone.set_value(); });
            ASSERT_EQ(gone.get_future().wait_for(10s), std::future_status::ready);
        } else {
            std::stop_source stop;
            stop.request_stop();  // SIGTERM came while watch waited for its mail
            EXPECT_FALSE(session->waitForMail(stop.get_token()));
        }
        const auto took = Steady::now() - began;
        EXPECT_GE(took, kMailEndGrace - 200ms) << (window ? "window" : "cli");
        EXPECT_LT(took, kMailEndGrace + 2s) << (window ? "window" : "cli");
        EXPECT_NE(data_.readFile(kOutboxFileName)
                      .find(window ? "Deleted: song.mp3" : "Deleted: notes.txt"),
                  std::string::npos)
            << (window ? "window" : "cli");
        session.reset();
        std::filesystem::remove(outbox());
    }
}

TEST_F(Session, EndsAtOnceWhenNoMailIsUnderWay) {
    test::ScriptedSmtp server;
    auto session = makeSession();
    bool goneAtOnce = false;
    session->endMail([&goneAtOnce] { goneAtOnce = true; });  // no mail component at all
    EXPECT_TRUE(goneAtOnce);

    auto mailing = makeSession();
    mailing->useDataFolder();
    mailing->startMail(mailTo(server.url()), {});
    std::promise<void> gone;
    const auto began = Steady::now();
    mailing->endMail([&gone] { gone.set_value(); });
    ASSERT_EQ(gone.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_LT(Steady::now() - began, 1s);
}

TEST_F(Session, AReportBlockHeldDuringACycleIsWrittenWhenTheSessionEnds) {
    auto session = makeSession();
    session->useDataFolder();
    session->useInputs(inputs(false));
    baselineThenDelete(*session, "Music/song.mp3");
    {
        const test::LockHolder other(data_ / "TWReport.txt");
        const CycleOutcome outcome = session->runCycle();
        ASSERT_EQ(outcome.report.state, ReportOutcome::State::Locked);
    }
    EXPECT_EQ(data_.readFile("TWReport.txt").find("song"), std::string::npos);
    session.reset();
    EXPECT_NE(data_.readFile("TWReport.txt").find("Deleted\t\t Music\tsong\tmp3"),
              std::string::npos);
}

TEST_F(Session, ACycleHeldBackForTheSameReasonAsTheOneBeforeHasNothingNewToTell) {
    const auto heldBack = [](const char* reason) {
        CycleOutcome outcome;
        outcome.result = CycleOutcome::Result::HeldBack;
        outcome.heldBackReason = reason;
        return outcome;
    };
    const auto plain = [](CycleOutcome::Result result) {
        CycleOutcome outcome;
        outcome.result = result;
        return outcome;
    };
    struct Step {
        CycleOutcome outcome;
        std::size_t troubles;
    };
    const Step steps[] = {
        {heldBack("the drive is gone"), 1},
        {heldBack("the drive is gone"), 0},  // still gone: said already
        {heldBack("a folder can no longer be read"), 1},
        {plain(CycleOutcome::Result::NoChanges), 0},
        {heldBack("a folder can no longer be read"), 1},  // again after a cycle that ran
        {plain(CycleOutcome::Result::Stopped), 0},
        {heldBack("a folder can no longer be read"), 1},
    };
    auto session = makeSession();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const CycleWords words = session->describeCycle(steps[i].outcome);
        EXPECT_EQ(words.troubles.size(), steps[i].troubles) << "step " << i;
    }
}

}  // namespace
}  // namespace tw
