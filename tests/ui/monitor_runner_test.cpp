// The monitor's thread: one job at a time, results back on the window thread, stops.
#include "ui/monitor_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/faulty_file_system.h"
#include "support/manual_clock.h"

using namespace std::chrono_literals;

namespace {

// A job that runs until it is asked to stop, as a long scan does.
int untilStopped(tw::ProgramSession& session) {
    // Returning the count gives the job an int result, so a done callback paired with it takes an
    // int.
    int rounds = 0;
    while (!session.monitor().stopToken().stop_requested()) {
        std::this_thread::sleep_for(1ms);
        ++rounds;
    }
    return rounds;
}

}  // namespace

class MonitorRunnerTest : public QObject {
    Q_OBJECT

    tw::test::FaultyFileSystem fileSystem_;
    tw::test::ManualClock clock_;

    // Each test holds its runner in a local, so the file system and the clock, members of the test
    // object, outlive it.
    std::unique_ptr<tw::MonitorRunner> makeRunner() {
        return std::make_unique<tw::MonitorRunner>("/nonexistent/", fileSystem_, clock_);
    }

  private slots:
    void jobRunsOffTheWindowThreadAndReportsOnIt() {
        auto runner = makeRunner();
        QThread* jobThread = nullptr;
        QThread* doneThread = nullptr;
        int result = 0;
        const tw::ProgramSession* jobSession = nullptr;
        QSignalSpy idle(runner.get(), &tw::MonitorRunner::idle);
        QVERIFY(runner->run(
            [&](tw::ProgramSession& session) {
                jobThread = QThread::currentThread();
                jobSession = &session;
                return 42;
            },
            [&](int value) {
                doneThread = QThread::currentThread();
                result = value;
            }));
        // Still busy even if the job has already returned: its result comes back through this
        // thread's event loop, which has not run since run().
        QVERIFY(runner->busy());
        // The wait runs the event loop. The result is checked straight afterwards, so the done
        // callback must have run by the time idle is seen.
        QTRY_COMPARE(idle.size(), 1);
        QCOMPARE(result, 42);
        QVERIFY(jobThread != nullptr && jobThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
        QVERIFY(!runner->busy());
        QCOMPARE(jobSession, &runner->session());
    }

    void aSecondJobIsRefusedWhileOneRuns() {
        auto runner = makeRunner();
        bool firstDone = false;
        // untilStopped cannot end by itself, so the first job is sure to be unfinished when the
        // second is offered.
        QVERIFY(runner->run(untilStopped, [&](int) { firstDone = true; }));
        bool secondRan = false;
        QVERIFY(!runner->run([&](tw::ProgramSession&) { secondRan = true; }, [] {}));
        runner->requestStop();
        QTRY_VERIFY(firstDone);
        // Gives a job that was queued instead of refused the time to run, so that the check below
        // would catch it.
        QTest::qWait(20);
        QVERIFY(!secondRan);
        QVERIFY(runner->run([&](tw::ProgramSession&) { secondRan = true; }, [] {}));
        QTRY_VERIFY(!runner->busy());
        QVERIFY(secondRan);
    }

    void runAfterStoppingStopsTheRunningJobAndReplacesAWaitingOne() {
        auto runner = makeRunner();
        QStringList order;
        // The second call asks this job to stop and waits behind it; the third takes the second's
        // place before that can start. A stopped job still reports its result, while the done
        // callback of a replaced one is not called.
        runner->runAfterStopping(untilStopped, [&](int) { order << "first"; });
        QTest::qWait(10);
        runner->runAfterStopping([](tw::ProgramSession&) {}, [&] { order << "dropped"; });
        runner->runAfterStopping(
            [](tw::ProgramSession& session) {
                return session.monitor().stopToken().stop_requested();
            },
            [&](bool stopped) { order << (stopped ? "last, stopped" : "last"); });
        QTRY_VERIFY(!runner->busy());
        // The stop of the first job does not reach the one that replaces it.
        QCOMPARE(order, (QStringList{"first", "last"}));
    }

    void aFailingJobIsReportedAndTheNextOneRuns() {
        auto runner = makeRunner();
        QSignalSpy failed(runner.get(), &tw::MonitorRunner::jobFailed);
        bool doneRan = false;
        // A job that throws reports through jobFailed, with the exception's what() as the
        // argument, in place of its done callback.
        QVERIFY(runner->run(
            [](tw::ProgramSession&) -> int { throw std::runtime_error("disk on fire"); },
            [&](int) { doneRan = true; }));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("disk on fire"));
        QVERIFY(!doneRan);
        QVERIFY(!runner->busy());
        QVERIFY(runner->run([](tw::ProgramSession&) {}, [&] { doneRan = true; }));
        QTRY_VERIFY(doneRan);
    }

    void destroyingTheRunnerStopsItsJob() {
        auto runner = makeRunner();
        bool doneRan = false;
        QVERIFY(runner->run(untilStopped, [&](int) { doneRan = true; }));
        QTest::qWait(20);
        QElapsedTimer elapsed;
        elapsed.start();
        // The job loops until its stop token is set, so destroying the runner has to request the
        // stop for this to return in time.
        runner.reset();
        QVERIFY(elapsed.elapsed() < 500);
        // Delivers whatever is still queued for this thread, so a late done callback would show up
        // in the check below.
        QCoreApplication::processEvents();
        QVERIFY(!doneRan);  // nothing arrives after the runner is gone
    }
};

QTEST_GUILESS_MAIN(MonitorRunnerTest)

#include "monitor_runner_test.moc"
