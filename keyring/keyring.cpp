/*
 * Reads, stores and removes a password in the desktop keyring, turning QtKeychain's asynchronous
 * jobs into calls that wait for an answer, a stop request or a timeout. The three public methods
 * share one path, which starts the job on the application's thread and waits either in a local
 * event loop or on a condition variable, depending on the calling thread. Job and caller meet in a
 * reference-counted exchange, so an answer that comes too late still finds valid memory.
 */
#include "keyring/keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tw {
namespace {

using Failure = KeyringResult::Failure;

enum class Operation { Read, Store, Remove };

// How often a waiting caller looks at the stop token and the deadline, neither of which wakes it
// by itself.
constexpr auto kSlice = std::chrono::milliseconds(50);
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// Shared by the waiting caller and the job, which may finish after the caller gave up.
struct Exchange {
    std::mutex mutex;
    std::condition_variable answered;
    // Needed beside `result`, because a default result has no failure set and would read as
    // success.
    bool done = false;
    KeyringResult result;
    QPointer<QEventLoop> loop;  // the caller's local loop, when it runs on the job's thread
};

// QtKeychain reports a missing Secret Service only as "other error"; ask the bus.
std::string missingKeyring() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return "there is no session bus, so no keyring";
    }
    if (bus.interface()->isServiceRegistered(kSecretService).value()) {
        return {};
    }
    // A service that is not running yet may still be started by the bus on demand, so it does not
    // count as missing.
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    if (activatable.isValid() && activatable.value().contains(kSecretService)) {
        return {};
    }
    return "no keyring (Secret Service) runs on this desktop";
}

// Turns a finished job into a result; on success `failure` is left at its default, and only a read
// fills `secret`. The vague errors leave the switch and ask missingKeyring() whether there is a
// keyring at all.
KeyringResult resultOf(QKeychain::Job& job, Operation operation, const std::string& user) {
    KeyringResult result;
    const std::string reason = job.errorString().toStdString();
    switch (job.error()) {
        case QKeychain::NoError:
            if (operation == Operation::Read) {
                // The cast holds because makeJob creates a ReadPasswordJob for Operation::Read.
                result.secret =
                    static_cast<QKeychain::ReadPasswordJob&>(job).textData().toStdString();
            }
            return result;
        case QKeychain::EntryNotFound:
            result.failure = Failure::NoEntry;
            result.detail =
                "no password is stored in the keyring for " + user + " (or the keyring is locked)";
            return result;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            result.failure = Failure::NoKeyring;
            result.detail = "no keyring is available (" + reason + ")";
            return result;
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
            result.failure = Failure::Other;
            result.detail = "the keyring refused access (" + reason + ")";
            return result;
        case QKeychain::CouldNotDeleteEntry:
        case QKeychain::OtherError:
            break;
    }
    if (std::string missing = missingKeyring(); !missing.empty()) {
        result.failure = Failure::NoKeyring;
        result.detail = std::move(missing);
    } else {
        result.failure = Failure::Other;
        result.detail = "the keyring failed (" + reason + ")";
    }
    return result;
}

// Builds the job without starting it, so that the caller can connect to `finished` first. `secret`
// is used only by Store.
QKeychain::Job* makeJob(Operation operation, const QString& service, const QString& user,
                        const QString& secret) {
    QKeychain::Job* job = nullptr;
    switch (operation) {
        case Operation::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Operation::Store: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(secret);
            job = write;
            break;
        }
        case Operation::Remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
    }
    job->setKey(user);
    // The job deletes itself after finishing, so nobody has to own it, even when the caller has
    // given up.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file instead
    return job;
}

KeyringResult run(Operation operation, const std::string& service, const std::string& user,
                  const std::string& secret, std::chrono::milliseconds timeout,
                  const std::stop_token& stop) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return KeyringResult{Failure::Other, {}, "the keyring needs a running application"};
    }
    auto exchange = std::make_shared<Exchange>();
    // Captures copies, since on the queued path it may run after run() has timed out and its
    // arguments are gone.
    const auto start = [exchange, operation, service = QString::fromStdString(service),
                        user = QString::fromStdString(user),
                        secret = QString::fromStdString(secret)] {
        QKeychain::Job* job = makeJob(operation, service, user, secret);
        QObject::connect(job, &QKeychain::Job::finished, [exchange, operation](QKeychain::Job* j) {
            // Worked out before the lock is taken, as it may make calls on the session bus while a
            // caller is waiting.
            KeyringResult result = resultOf(*j, operation, j->key().toStdString());
            const std::lock_guard lock(exchange->mutex);
            exchange->result = std::move(result);
            exchange->done = true;
            exchange->answered.notify_all();
            if (exchange->loop) {
                exchange->loop->quit();
            }
        });
        job->start();
    };

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Every job runs on the application's thread: QtKeychain keeps per-thread state that
    // stops answering once the thread that first used it has ended.
    if (QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        exchange->loop = &loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) {
                loop.quit();
            }
        });
        check.start(kSlice);
        start();
        // start() may already have delivered the answer; quit() before exec() has no effect, so
        // the loop would then run until the deadline.
        if (!exchange->done) {
            loop.exec();
        }
        exchange->loop = nullptr;
    } else {
        // Only posts the call: the application's thread must be processing events, or the wait
        // runs to its deadline.
        QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
        std::unique_lock lock(exchange->mutex);
        while (!exchange->done && !stop.stop_requested() &&
               std::chrono::steady_clock::now() < deadline) {
            exchange->answered.wait_for(lock, kSlice);
        }
    }

    const std::lock_guard lock(exchange->mutex);
    // An answer wins over a stop or deadline that came at the same moment.
    if (exchange->done) {
        return exchange->result;
    }
    if (stop.stop_requested()) {
        return KeyringResult{Failure::Other, {}, "the keyring request was stopped"};
    }
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2. The job is not cancelled,
    // so a store or removal may still take effect later.
    return KeyringResult{Failure::Other,
                         {},
                         "the keyring did not answer within " +
                             std::to_string((timeout.count() + 999) / 1000) + " seconds"};
}

}  // namespace

Keyring::Keyring(std::string service) : service_(std::move(service)) {}

KeyringResult Keyring::read(const std::string& user, std::stop_token stop) const {
    return run(Operation::Read, service_, user, {}, timeout, stop);
}

KeyringResult Keyring::store(const std::string& user, const std::string& secret,
                             std::stop_token stop) const {
    return run(Operation::Store, service_, user, secret, timeout, stop);
}

KeyringResult Keyring::remove(const std::string& user, std::stop_token stop) const {
    return run(Operation::Remove, service_, user, {}, timeout, stop);
}

}  // namespace tw
