#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "session/program_session.h"

namespace tw {

// The window's program session, with its monitor's work off the window thread, one job at a
// time: a long scan never freezes the window, and no two jobs ever share the monitor's lists.
// A job runs on the monitor's own thread with the session's monitor side; what to do with its
// result runs back on the window thread, through its event loop, once the job is done.
class MonitorRunner : public QObject {
    Q_OBJECT
  public:
    // The session over the data folder `programFolder`, which scans through `fileSystem` and
    // tells the time by `clock`.
    MonitorRunner(std::string programFolder, FileSystem& fileSystem, const Clock& clock,
                  QObject* parent = nullptr);
    // Stops a running job between two folders and waits for it to end; a waiting job and
    // the results still on their way are dropped. Then the session ends.
    ~MonitorRunner() override;
    MonitorRunner(const MonitorRunner&) = delete;
    MonitorRunner& operator=(const MonitorRunner&) = delete;

    // Runs `job(ProgramSession&)` on the monitor's thread, then `done(result)` (or `done()` for a
    // job without a result) on the window thread. While another job runs or waits, nothing
    // happens and the answer is false.
    template <typename Job, typename Done>
    bool run(Job job, Done done) {
        if (busy()) {
            return false;
        }
        start(makeTask(std::move(job), std::move(done)));
        return true;
    }

    // Asks a running job to stop and runs this one as soon as the monitor is free. A job
    // still waiting is dropped in favour of this one; its `done` never runs.
    template <typename Job, typename Done>
    void runAfterStopping(Job job, Done done) {
        auto task = makeTask(std::move(job), std::move(done));
        if (!running_) {
            waiting_.reset();
            start(std::move(task));
            return;
        }
        requestStop();
        waiting_ = std::move(task);
    }

    // A job runs or waits.
    bool busy() const { return running_ || waiting_ != nullptr; }
    // Ends the scans of the running job between two folders (the monitor's stop token).
    void requestStop() { stopSource_.request_stop(); }

    // The session: its monitor's side only while the runner is not busy, or from inside a
    // job; the rest of it on the window thread at any time.
    ProgramSession& session() { return session_; }

  signals:
    // The last job's `done` has run and no job is waiting.
    void idle();
    // A job failed with an exception; its `done` did not run.
    void jobFailed(const QString& what);

  private:
    struct Task {
        std::function<void(ProgramSession&)> work;  // on the monitor's thread
        std::function<void()> report;               // on the window thread, after `work`
    };

    template <typename Job, typename Done>
    static std::unique_ptr<Task> makeTask(Job job, Done done) {
        using Result = std::invoke_result_t<Job&, ProgramSession&>;
        auto task = std::make_unique<Task>();
        if constexpr (std::is_void_v<Result>) {
            task->work = std::move(job);
            task->report = std::move(done);
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            task->work = [job = std::move(job), result](ProgramSession& session) mutable {
                result->emplace(job(session));
            };
            task->report = [done = std::move(done), result]() mutable {
                done(std::move(**result));
            };
        }
        return task;
    }

    void start(std::unique_ptr<Task> task);
    void finish(const std::shared_ptr<Task>& task, const QString& failure);

    ProgramSession session_;
    QThread thread_;
    QObject* worker_;  // lives on thread_, receives the jobs
    std::stop_source stopSource_;
    bool running_ = false;
    std::unique_ptr<Task> waiting_;
};

}  // namespace tw
