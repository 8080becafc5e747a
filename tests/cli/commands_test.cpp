/*
 * Runs the check and watch commands inside the test process on a small temporary tree, and judges
 * them by their exit status, their printed lines and the files they leave in the data folder. The
 * fixture hands the commands its file system, output file and stop token; watch also gets a clock
 * that moves when a test advances it. Watch tests run the command on a second thread and take
 * turns with it: advance the clock, then wait until the watch is waiting again before reading
 * results or changing the tree. Stopping goes through one shared stop source, which cannot be
 * reset within a test.
 */
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>
#include <variant>

#include "cli/settings_reload.h"
#include "platform/diagnostics.h"
#include "support/faulty_file_system.h"
#include "support/manual_clock.h"
#include "support/scripted_smtp.h"
#include "support/temp_dir.h"

namespace tw::cli {
namespace {

using namespace std::chrono_literals;

// A tree, a data folder and a captured standard output for each test; the commands run in
// this process, against a file system that can stop or fail a scan at a chosen folder.
class CliCommand : public testing::Test {
  protected:
    CliCommand() : out_(std::tmpfile()) {
        root.writeFile("tree/Docs/notes.txt", "notes");
        root.writeFile("tree/Music/song.mp3", "song");
        root.writeFile("tree/Photos/beach.jpg", "beach");
        root.makeFolder("data");
        // The listing hook compares paths with this exact text, so the folder is given without a
        // trailing slash; the data folder has one.
        settings.parentPathText = settings.ParentDir = root / "tree";
        settings.dataFolder = root / "data/";
        // Far longer than a test lasts. A watch with this period stays in its wait, because the
        // manual clock stands still unless a test advances it.
        settings.period = 1h;
        // The tree was made just now: seen from an hour on it holds still, and each scan reads
        // it once.
        fileSystem.shiftChangeTime(std::chrono::nanoseconds(1h).count());
        // The hook runs before a folder is listed, so a stop asked for here is already pending
        // when the root's entries are read. Counting the root's listings counts the scans, since a
        // scan of this settled tree lists the root once.
        fileSystem.beforeListing([this](const std::string& path) {
            if (path == settings.ParentDir) {
                ++rootListings;
            }
            // An empty stopAt means that no folder stops the scan.
            if (!stopAt.empty() && path == stopAt) {
                stopSource.request_stop();
            }
        });
    }
    // The order matters: the watch uses this fixture's members and writes to out_, so it has to be
    // asked to stop and then waited for before the file is closed and the members go. After a test
    // has called get(), the future is no longer valid and there is nothing left to wait for.
    ~CliCommand() override {
        stopSource.request_stop();  // a watch still running ends, even after a failure
        if (watching.valid()) {
            watching.wait();
        }
        std::fclose(out_);
    }

    // The token comes from the one stop source, so once a stop has been requested, later runs in
    // the same test start out stopped. Tests that stop a check therefore do it in their last run.
    ExitStatus check() { return runCheck(settings, stopSource.get_token(), {&fileSystem, out_}); }
    // With no reload given, the watch gets a null pointer and keeps the settings it started with.
    ExitStatus watch(SettingsReload* reload = nullptr) {
        return runWatch(settings, stopSource.get_token(), {&fileSystem, out_, &clock}, reload);
    }

    // What the commands printed so far.
    std::string printed() {
        // The flush brings buffered output into the file before it is read from the start. Reading
        // on to the end leaves the position there, so later output is appended and the text grows
        // over the whole test. The position is shared with the command, so call this while a watch
        // is waiting, not while it prints.
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) {
            text += static_cast<char>(c);
        }
        return text;
    }

    test::TempDir root;
    RunSettings settings;
    test::ManualClock clock;  // watch's; check tells the time by the system's clocks
    std::future<ExitStatus> watching;
    test::FaultyFileSystem fileSystem;
    std::stop_source stopSource;
    // The folder whose listing asks the scan to stop. The root's: its subfolders are then still
    // to come, whichever order the scan's threads take them in.
    std::string stopAt;
    // Atomic because the hook counts on the scan's threads while the test reads the number on its
    // own.
    std::atomic<int> rootListings{0};

  private:
    std::FILE* out_;
};

// Four checks in a row: the first finds no snapshot and makes one, the second finds nothing new,
// the third reports a deletion and a move, and the fourth shows that reporting also replaced the
// snapshot.
TEST_F(CliCommand, CheckTakesTheFirstBaselineWithOneScanThenPrintsTheChanges) {
    ASSERT_EQ(check(), ExitStatus::NoChanges);
    EXPECT_EQ(rootListings, 1) << "the baseline scan was compared with a second scan";
    // The snapshot file starts with the watched directory, so comparing that prefix shows whose
    // baseline was written.
    EXPECT_EQ(root.readFile("data/TWFilesSnapshot.txt").substr(0, settings.ParentDir.size()),
              settings.ParentDir);

    ASSERT_EQ(check(), ExitStatus::NoChanges);
    EXPECT_EQ(printed(), "");

    // One file disappears and another changes folder under the same name. The second has to come
    // out as a single Moved line, not as a Deleted and an Added one.
    std::remove((root / "tree/Music/song.mp3").c_str());
    std::rename((root / "tree/Photos/beach.jpg").c_str(), (root / "tree/Docs/beach.jpg").c_str());
    ASSERT_EQ(check(), ExitStatus::Changes);
    // The check runs on the system's clock, so the times are matched by their form, day/month/year
    // hour:minute, and not by value.
    const std::string stamp = "[0-3][0-9]/[01][0-9]/[0-9]{4} [0-2][0-9]:[0-5][0-9]";
    const std::regex expected("Report for Directory: " + settings.ParentDir +
                              "\nMonitoring Period: Between " + stamp + " and " + stamp +
                              ":\nDeleted: song.mp3 From  Music\n"
                              "Moved: beach.jpg From  Photos To  Docs\n");
    // regex_match needs the pattern to cover the whole text. Any line printed by the two earlier
    // checks, or any extra change, would fail here.
    EXPECT_TRUE(std::regex_match(printed(), expected)) << printed();
    // The report file has its own layout: fields split by tabs, the new folder ahead of the old
    // one, and the name apart from its extension.
    EXPECT_NE(root.readFile("data/TWReport.txt").find("Moved\t Docs\t Photos\tbeach\tjpg"),
              std::string::npos);

    ASSERT_EQ(check(), ExitStatus::NoChanges) << "the changes became the baseline";
}

TEST_F(CliCommand, CheckStoppedInsideTheBaselineScanLeavesNoBaseline) {
    // The same stop gives Trouble here but NoChanges from watch, where being stopped is the normal
    // way to end.
    stopAt = settings.ParentDir;
    EXPECT_EQ(check(), ExitStatus::Trouble);
    // A part of the tree taken for all of it would report the rest as added next time.
    EXPECT_FALSE(std::ifstream(root / "data/TWFilesSnapshot.txt").good());
}

TEST_F(CliCommand, CheckStoppedInsideItsScanWritesNothing) {
    ASSERT_EQ(check(), ExitStatus::NoChanges);
    const std::string snapshot = root.readFile("data/TWFilesSnapshot.txt");
    const std::string report = root.readFile("data/TWReport.txt");
    // The deletion gives the stopped scan something to find: had it been compared after all, the
    // check would print a line and replace the snapshot.
    std::remove((root / "tree/Docs/notes.txt").c_str());
    stopAt = settings.ParentDir;
    EXPECT_EQ(check(), ExitStatus::Trouble);
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(root.readFile("data/TWFilesSnapshot.txt"), snapshot);
    EXPECT_EQ(root.readFile("data/TWReport.txt"), report);
}

TEST_F(CliCommand, CheckThatCannotReadAFolderAsBeforeIsTroubleAndReportsNothing) {
    ASSERT_EQ(check(), ExitStatus::NoChanges);
    const std::string snapshot = root.readFile("data/TWFilesSnapshot.txt");
    // With Docs refusing to open, notes.txt is missing from the scan just as if it had been
    // deleted. The check has to tell the two apart.
    fileSystem.failOpen(root / "tree/Docs", EACCES);
    {
        const ProblemCapture problems;
        EXPECT_EQ(check(), ExitStatus::Trouble);
        // An assertion and not an expectation, because back() on an empty list is undefined.
        ASSERT_FALSE(problems.lines().empty());
        EXPECT_NE(problems.lines().back().find("nothing reported this time"), std::string::npos);
    }
    EXPECT_EQ(printed(), "") << "an unreadable folder was reported as deleted";
    EXPECT_EQ(root.readFile("data/TWFilesSnapshot.txt"), snapshot);

    // Once the folder opens again, the tree equals the first baseline. NoChanges here shows that
    // the failed check did not store its partial view.
    fileSystem.clearFailures();
    EXPECT_EQ(check(), ExitStatus::NoChanges);
}

TEST_F(CliCommand, WatchStoppedInsideTheBaselineScanEndsCleanly) {
    stopAt = settings.ParentDir;
    EXPECT_EQ(watch(), ExitStatus::NoChanges);
    EXPECT_FALSE(std::ifstream(root / "data/TWFilesSnapshot.txt").good());
}

TEST_F(CliCommand, WatchStoppedWhileWaitingForThePeriodEndsAtOnce) {
    watching = std::async(std::launch::async, [this] { return watch(); });
    // The watch waits on the clock only after its baseline scan, so from here on the snapshot can
    // be read and a stop falls inside the wait.
    ASSERT_TRUE(clock.awaitWaiter()) << "no wait for the period";
    const std::string snapshot = root.readFile("data/TWFilesSnapshot.txt");
    ASSERT_FALSE(snapshot.empty()) << "no baseline";
    stopSource.request_stop();
    // The clock never reaches the end of the period: ending means the wait was cut short.
    ASSERT_EQ(watching.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(watching.get(), ExitStatus::NoChanges);
    EXPECT_EQ(root.readFile("data/TWFilesSnapshot.txt"), snapshot);
    EXPECT_EQ(rootListings, 1);
}

// The polling loop on the clock it is given: a cycle once a whole period has passed, the
// next period measured from the start of that cycle, each cycle's lines printed.
TEST_F(CliCommand, WatchRunsACycleOnceAWholePeriodHasPassedOnItsClock) {
    settings.period = 1min;
    // Set before the watch's thread starts, so that the first period begins at 10:00 and the
    // printed times can be compared exactly.
    clock.wall = test::localTime(2026, 12, 18, 10, 0);
    watching = std::async(std::launch::async, [this] { return watch(); });
    ASSERT_TRUE(clock.awaitWaiter()) << "no baseline, or no wait for the period";
    EXPECT_EQ(rootListings, 1);

    std::remove((root / "tree/Music/song.mp3").c_str());
    // One second short of the period. The second awaitWaiter lets the watch wake, find the period
    // unfinished and wait again; only then does an empty output prove anything.
    clock.advance(59s);
    ASSERT_TRUE(clock.awaitWaiter());
    EXPECT_EQ(printed(), "") << "a cycle before the period was over";
    EXPECT_EQ(rootListings, 1);

    // 59 s and 1 s make the full minute, so the cycle runs at 10:01 and reports 10:00 to 10:01.
    clock.advance(1s);
    ASSERT_TRUE(clock.awaitWaiter());
    const std::string directory = "Report for Directory: " + settings.ParentDir + "\n";
    EXPECT_EQ(printed(), directory +
                             "Monitoring Period: Between 18/12/2026 10:00 and 18/12/2026 10:01:\n"
                             "Deleted: song.mp3 From  Music\n");

    std::rename((root / "tree/Photos/beach.jpg").c_str(), (root / "tree/Docs/beach.jpg").c_str());
    // Two halves add up to the next period, from 10:01 to 10:02: a wait cut into steps must
    // neither lose time nor start over.
    clock.advance(30s);
    ASSERT_TRUE(clock.awaitWaiter());
    clock.advance(30s);
    ASSERT_TRUE(clock.awaitWaiter());
    EXPECT_EQ(printed(), directory +
                             "Monitoring Period: Between 18/12/2026 10:00 and 18/12/2026 10:01:\n"
                             "Deleted: song.mp3 From  Music\n" +
                             directory +
                             "Monitoring Period: Between 18/12/2026 10:01 and 18/12/2026 10:02:\n"
                             "Moved: beach.jpg From  Photos To  Docs\n");
    // One listing for the baseline and one for each of the two cycles.
    EXPECT_EQ(rootListings, 3);

    stopSource.request_stop();
    ASSERT_EQ(watching.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(watching.get(), ExitStatus::NoChanges);
    EXPECT_NE(root.readFile("data/TWReport.txt").find("Moved\t Docs\t Photos\tbeach\tjpg"),
              std::string::npos);
}

// A mail the server could not take at one cycle goes at the next, once.
TEST_F(CliCommand, WatchTriesAMailAgainAtTheNextCycle) {
    test::ScriptedSmtp::Replies deferred;
    // A reply in the 400s is a temporary refusal in SMTP, which is what makes the mail worth
    // another try.
    deferred.message = "451 4.3.0 try later";
    test::ScriptedSmtp server(deferred);
    root.writeFile("config/Treewarden/Treewarden.ini",
                   "[MailSettings]\nMailServer=" + server.url() + "\nMailFrom=watch@example.org\n");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // The location is looked up after XDG_CONFIG_HOME has been set; before that it would lead to
    // the settings of whoever runs the test.
    settings.settingsLocation = userSettingsLocation();
    settings.period = 1min;
    settings.sendMail = true;
    settings.recipients = "ann@example.org";
    const std::string outbox = root / "data/.TWMail.outbox";
    // Polls in real time, because the mail's outcome can come after the watch has gone back to
    // waiting on the manual clock. The condition is tested once more at the end, so a result in
    // the last moment still counts.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    const auto triedOnce = [&] {
        return root.readFile("data/.TWMail.outbox").starts_with("Treewarden outbox 2");
    };

    watching = std::async(std::launch::async, [this] { return watch(); });
    ASSERT_TRUE(clock.awaitWaiter());
    std::remove((root / "tree/Music/song.mp3").c_str());
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    ASSERT_TRUE(waitFor(triedOnce)) << "the mail was not kept for another try";

    // The default replies take the place of the refusal, so the try at the next cycle is accepted.
    server.answer({});
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    ASSERT_TRUE(waitFor([&] { return server.taken().size() == 1; })) << "not tried again";
    EXPECT_TRUE(waitFor([&] { return !std::ifstream(outbox).good(); }));

    // A third cycle with nothing new to report: a mail still held after its delivery would go out
    // again here and make the count two.
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    stopSource.request_stop();
    ASSERT_EQ(watching.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(watching.get(), ExitStatus::NoChanges);
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(server.taken().size(), 1U) << "sent twice";
    EXPECT_NE(server.taken()[0].data.find("Deleted: song.mp3 From  Music"), std::string::npos);
}

// What a reload reads: the settings the test gives, with a count of the reads.
class Rereads {
  public:
    // Called on the test's thread while the watch may be reading on its own, hence the lock.
    void give(std::variant<RunSettings, SettingsProblem> next) {
        const std::lock_guard lock(mutex_);
        next_ = std::move(next);
    }
    // The read is counted before the watch has acted on the answer. A test that needs the new
    // settings in force must also wait for the clock's next waiter after awaitReads.
    std::variant<RunSettings, SettingsProblem> read() {
        const std::lock_guard lock(mutex_);
        ++reads_;
        changed_.notify_all();
        return next_;
    }
    // Waits until the reload has read them `count` times.
    bool awaitReads(int count) {
        std::unique_lock lock(mutex_);
        // The count is the total since the start, not the number of further reads, so a second
        // reload is awaited with 2. The result is false if the reads have not come within 10
        // seconds.
        return changed_.wait_for(lock, 10s, [&] { return reads_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::variant<RunSettings, SettingsProblem> next_;
    int reads_ = 0;
};

// SIGHUP to watch: settings that cannot be used change nothing; another directory takes its
// baseline at once, and the next cycle, a whole new period later, compares with it.
TEST_F(CliCommand, WatchReadsTheSettingsAgainOnAReloadAndKeepsThemWhenTheyCannotBeUsed) {
    settings.period = 1min;
    clock.wall = test::localTime(2026, 12, 18, 10, 0);
    root.writeFile("other/Work/plan.txt", "plan");
    Rereads rereads;
    SettingsReload reload;
    reload.takeOver([&rereads] { return rereads.read(); });
    watching = std::async(std::launch::async, [&] { return watch(&reload); });
    ASSERT_TRUE(clock.awaitWaiter()) << "no baseline, or no wait for the period";

    rereads.give(SettingsProblem{"The settings file x cannot be read: Permission denied."});
    ASSERT_TRUE(reload.request());
    ASSERT_TRUE(rereads.awaitReads(1));
    ASSERT_TRUE(clock.awaitWaiter());
    std::remove((root / "tree/Music/song.mp3").c_str());
    // A full minute after the start, the cycle still reports from 10:00, so the refused reload
    // neither restarted the period nor took a new baseline.
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    const std::string tree = "Report for Directory: " + settings.ParentDir + "\n" +
                             "Monitoring Period: Between 18/12/2026 10:00 and 18/12/2026 10:01:\n"
                             "Deleted: song.mp3 From  Music\n";
    EXPECT_EQ(printed(), tree) << "the period or the directory changed";

    // The new settings go into a copy, so the ones handed to the running watch are not changed
    // under it.
    RunSettings other = settings;
    other.parentPathText = other.ParentDir = root / "other";
    other.period = 2min;
    rereads.give(other);
    ASSERT_TRUE(reload.request());
    ASSERT_TRUE(rereads.awaitReads(2));
    ASSERT_TRUE(clock.awaitWaiter());
    EXPECT_EQ(root.readFile("data/TWFilesSnapshot.txt").substr(0, other.ParentDir.size()),
              other.ParentDir)
        << "no baseline of the new directory";
    // Written after the new baseline is on disk, so it counts as added; plan.txt was part of that
    // baseline and is not reported.
    root.writeFile("other/Work/new.txt", "new");
    std::remove((root / "tree/Docs/notes.txt").c_str());  // no longer watched
    // It is now 10:02, when the old one-minute period would have ended. The new one runs for two
    // minutes from the reload at 10:01 and ends at 10:03.
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    EXPECT_EQ(printed(), tree) << "a cycle before the new period was over";
    clock.advance(60s);
    ASSERT_TRUE(clock.awaitWaiter());
    EXPECT_EQ(printed(), tree + "Report for Directory: " + other.ParentDir + "\n" +
                             "Monitoring Period: Between 18/12/2026 10:01 and 18/12/2026 10:03:\n"
                             "Added: new.txt To  Work\n");

    stopSource.request_stop();
    ASSERT_EQ(watching.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(watching.get(), ExitStatus::NoChanges);
}

}  // namespace
}  // namespace tw::cli
