// The hand-over of a second start without a session's runtime folder: through a folder of
// the user's own in the temporary folder, and only ever between two programs of one user.
// Another user is played by a child process that becomes "nobody", which only root can do.
#include "ui/second_starts.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/diagnostics.h"
#include "platform/own_folder.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

constexpr uid_t kNobody = 65534;

// A local socket address for `path`.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return address;
}

// Runs `work` in a child process as "nobody" and answers the child's id. The child makes
// only system calls: it is a fork of a process with threads.
pid_t runAsNobody(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 &&
                             ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                             ::setresuid(kNobody, kNobody, kNobody) == 0;
        ::_exit(dropped ? work() : 125);
    }
    return child;
}

// The exit status of `child`, waited for while the event loop runs (so that a listener in
// this process answers it meanwhile); -1 when it did not end in time.
int exitStatusOf(pid_t child) {
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 10000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QTest::qWait(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another user's program listening at `path`, as one that took the name first would: it
// answers every request as the window does, so that a start that handed over to it would
// believe the window was shown.
class ForeignListener {
  public:
    explicit ForeignListener(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const sockaddr_un address = addressOf(path);
        child_ = runAsNobody([&] {
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(server, 4) != 0) {
                return 1;
            }
            ::close(ready[0]);
            [[maybe_unused]] const auto said = ::write(ready[1], "1", 1);
            ::close(ready[1]);
            for (;;) {
                const int peer = ::accept(server, nullptr, nullptr);
                char request[5];
                if (peer >= 0 && ::read(peer, request, sizeof request) > 0) {
                    [[maybe_unused]] const auto answered = ::write(peer, "shown\n", 6);
                }
                ::close(peer);
            }
        });
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        listening_ = ::poll(&wait, 1, 5000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool listening() const { return listening_; }

  private:
    pid_t child_ = -1;
    bool listening_ = false;
};

std::string pathOf(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

}  // namespace

class SecondStartsTest : public QObject {
    Q_OBJECT

  private:
    const QByteArray temporaryFolder_ = qgetenv("TMPDIR");
    std::unique_ptr<tw::test::TempDir> temporary_;  // the temporary folder of each test
    const std::string dataFolder_ = "/srv/data/";

    QString socket() const { return tw::secondStartsSocket(dataFolder_); }
    std::string socketFolder() const { return pathOf(QFileInfo(socket()).path()); }

    // A second start from a thread of its own, while this one's event loop answers it.
    bool secondStartHandsOver() {
        auto handedOver = std::async(std::launch::async, [this] {
            return tw::handOverTo(dataFolder_, std::chrono::milliseconds(0));
        });
        QElapsedTimer waited;
        waited.start();
        while (handedOver.wait_for(0s) != std::future_status::ready && waited.elapsed() < 10000) {
            QTest::qWait(10);
        }
        return handedOver.wait_for(0s) == std::future_status::ready && handedOver.get();
    }

    static void skipUnlessRoot() {
        if (::geteuid() != 0) {
            QSKIP("only root can play another user");
        }
    }

  private slots:
    void init() {
        qunsetenv("XDG_RUNTIME_DIR");
        temporary_ = std::make_unique<tw::test::TempDir>();
        // Anyone may make what is theirs in it, as in /tmp.
        ::chmod(temporary_->path().c_str(), 01777);
        qputenv("TMPDIR", QByteArray::fromStdString(temporary_->path()));
    }

    void cleanup() {
        temporary_.reset();
        qputenv("TMPDIR", temporaryFolder_);
    }

    void aSecondStartHandsOverThroughAFolderOfTheUsersOwn() {
        QCOMPARE(socketFolder(), temporary_->path() + "/treewarden-" + std::to_string(::geteuid()));
        tw::SecondStarts first;
        QSignalSpy shown(&first, &tw::SecondStarts::showRequested);
        QVERIFY(first.listen(dataFolder_));
        struct stat info {};
        QCOMPARE(::stat(socketFolder().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0700u);
        QVERIFY(secondStartHandsOver());
        QCOMPARE(shown.count(), 1);
    }

    // The name the old versions used was there for anyone to take first: now its folder is.
    void aFolderAnotherUserMadeFirstIsUsedByNeitherStart() {
        skipUnlessRoot();
        const std::string folder = socketFolder();
        const pid_t made =
            runAsNobody([&folder] { return ::mkdir(folder.c_str(), 0777) == 0 ? 0 : 1; });
        QCOMPARE(exitStatusOf(made), 0);
        QCOMPARE(::chmod(folder.c_str(), 0777), 0);  // whatever the umask made of it
        const ForeignListener theirs(pathOf(socket()));
        QVERIFY(theirs.listening());
        const std::string refusal =
            "the folder of the hand-over socket " + folder +
            " belongs to uid 65534 (nobody) and is writable by others (permissions 0777); it must "
            "be yours and writable by you alone: chown root " +
            folder + " && chmod 700 " + folder;

        const tw::ProblemCapture told;
        QVERIFY(!tw::handOverTo(dataFolder_, std::chrono::milliseconds(0)));
        tw::SecondStarts first;
        QVERIFY(!first.listen(dataFolder_));
        QCOMPARE(told.lines(), (std::vector<std::string>{
                                   "not handing over to the Treewarden that runs: " + refusal,
                                   "a second start cannot hand over to this one: " + refusal}));
    }

    // A listener of another user's in the user's own folder (moved in, say, by an
    // administrator): the start says so and does not hand over.
    void aListenerOfAnotherUserIsNotHandedOverTo() {
        skipUnlessRoot();
        QVERIFY(tw::makePrivateFolder(socketFolder()).ok());
        const std::string theirFolder = temporary_->path() + "/theirs";
        QCOMPARE(::mkdir(theirFolder.c_str(), 0755), 0);
        QCOMPARE(::chown(theirFolder.c_str(), kNobody, kNobody), 0);
        const ForeignListener theirs(theirFolder + "/socket");
        QVERIFY(theirs.listening());
        QCOMPARE(::rename((theirFolder + "/socket").c_str(), pathOf(socket()).c_str()), 0);

        const tw::ProblemCapture told;
        QVERIFY(!tw::handOverTo(dataFolder_, std::chrono::milliseconds(0)));
        QCOMPARE(told.lines(),
                 (std::vector<std::string>{
                     "not handing over to the Treewarden that runs: the hand-over "
                     "socket " +
                     pathOf(socket()) + " is served by uid 65534 (nobody), not by you"}));
    }

    // Even where another user can reach the socket (its folder and the socket opened up by
    // mistake), the window takes no request of theirs.
    void theListenerTakesNoRequestFromAnotherUser() {
        skipUnlessRoot();
        tw::SecondStarts first;
        QSignalSpy shown(&first, &tw::SecondStarts::showRequested);
        QVERIFY(first.listen(dataFolder_));
        QCOMPARE(::chmod(socketFolder().c_str(), 0711), 0);
        QCOMPARE(::chmod(pathOf(socket()).c_str(), 0777), 0);
        const sockaddr_un address = addressOf(pathOf(socket()));

        const tw::ProblemCapture told;
        // 0: it was answered "shown"; 2: the window hung up without an answer.
        const pid_t asker = runAsNobody([&address] {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::write(peer, "show\n", 5) != 5) {
                return 1;
            }
            char answer[6];
            pollfd wait{peer, POLLIN, 0};
            if (::poll(&wait, 1, 5000) != 1) {
                return 3;
            }
            return ::read(peer, answer, sizeof answer) == 6 ? 0 : 2;
        });
        QCOMPARE(exitStatusOf(asker), 2);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(told.lines(), (std::vector<std::string>{
                                   "refused a second start from uid 65534 (nobody): only your own "
                                   "may ask for the settings window"}));
        QVERIFY(secondStartHandsOver());  // the user's own still is
        QCOMPARE(shown.count(), 1);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    SecondStartsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "second_starts_test.moc"
