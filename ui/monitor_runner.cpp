/*
 * Posts each job to an object on a second thread and its outcome back to the runner's own, so that
 * finish() changes running_ and waiting_ where start() was called. Cancelling goes through a stop
 * token given to the monitor before the job is posted. Once a result is handled, finish() starts
 * the waiting job or emits idle().
 */
#include "ui/monitor_runner.h"

#include <exception>

#include "platform/diagnostics.h"

namespace tw {

MonitorRunner::MonitorRunner(std::string programFolder, FileSystem& fileSystem, const Clock& clock,
                             QObject* parent)
    : QObject(parent), session_(std::move(programFolder), fileSystem, clock), worker_(new QObject) {
    setObjectName(QStringLiteral("MonitorRunner"));
    thread_.setObjectName(QStringLiteral("monitor"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

MonitorRunner::~MonitorRunner() {
    waiting_.reset();
    requestStop();
    thread_.quit();
    thread_.wait();
    // Deleted by hand because it has no parent, which moveToThread() requires; its thread has
    // ended by now.
    delete worker_;
}

void MonitorRunner::start(std::unique_ptr<Task> task) {
    running_ = true;
    // A fresh source for every job: a stop asked of one job never reaches the next.
    stopSource_ = std::stop_source();
    session_.monitor().setStop(stopSource_.get_token());
    // Shared because two lambdas hold the task in turn: the job's, and the one that brings it back
    // to finish().
    std::shared_ptr<Task> shared(std::move(task));
    QMetaObject::invokeMethod(
        worker_,
        [this, shared] {
            QString failure;
            try {
                shared->work(session_);
            } catch (const std::exception& error) {
                failure = QString::fromLocal8Bit(error.what());
            } catch (...) {
                failure = QStringLiteral("unknown error");
            }
            // `this` outlives the thread: the destructor waits for it.
            QMetaObject::invokeMethod(
                this, [this, shared, failure] { finish(shared, failure); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void MonitorRunner::finish(const std::shared_ptr<Task>& task, const QString& failure) {
    // Cleared before report(), so that a `done` calling run() gets its job accepted if none waits.
    running_ = false;
    if (failure.isEmpty()) {
        try {
            task->report();
        } catch (const std::exception& error) {
            reportProblem(std::string("a monitor result could not be handled: ") + error.what());
        }
    } else {
        reportProblem("a monitor job failed: " + failure.toStdString());
        emit jobFailed(failure);
    }
    if (running_) {
        return;  // the report started the next job itself
    }
    if (waiting_) {
        start(std::move(waiting_));
        return;
    }
    emit idle();
}

}  // namespace tw
