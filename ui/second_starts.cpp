#include "ui/second_starts.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdlib>
#include <optional>

#include "platform/diagnostics.h"
#include "platform/own_folder.h"

namespace tw {
namespace {

constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kAnswer = "shown\n";
constexpr int kAnswerWaitMs = 3000;
constexpr const char* kFolderRole = "the folder of the hand-over socket";

// The session's runtime folder, which it makes for this user alone, when there is one.
QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.startsWith(u'/') && QFileInfo(runtime).isDir() ? runtime : QString();
}

// Without one, a folder of this user's own in the temporary folder: a socket's name there
// that anyone could take first would hand a second start's request to them.
QString fallbackFolder() {
    return QDir::tempPath() + QStringLiteral("/treewarden-%1").arg(::geteuid());
}

std::string socketFolderOf(const QString& socket) {
    return QFile::encodeName(QFileInfo(socket).path()).toStdString();
}

// Why the socket's folder may not be used, or empty when it may (or is missing: then no one
// listens there).
std::string folderRefusal(const QString& socket) {
    const OwnFolder folder = openOwnFolder(socketFolderOf(socket), kFolderRole);
    if (!folder.refusal.empty() || folder.usable() || folder.error->errorNumber == ENOENT) {
        return folder.refusal;
    }
    return folder.error->describe();
}

// The user at the other end of a connected local socket; none when it cannot be told.
std::optional<uid_t> peerUser(qintptr socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool isThisUser(std::optional<uid_t> user) {
    return user && *user == ::geteuid();
}

std::string userOf(std::optional<uid_t> user) {
    return user ? userText(*user) : "a user that cannot be told";
}

}  // namespace

QString secondStartsSocket(const std::string& dataFolder) {
    // The same folder by another spelling is the same folder.
    char resolved[PATH_MAX];
    const std::string canonical =
        ::realpath(dataFolder.c_str(), resolved) != nullptr ? resolved : dataFolder;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    const QString runtime = runtimeFolder();
    return (runtime.isEmpty() ? fallbackFolder() : runtime) +
           QStringLiteral("/treewarden-%1.socket").arg(hash);
}

SecondStarts::SecondStarts(QObject* parent) : QObject(parent) {}

bool SecondStarts::listen(const std::string& dataFolder) {
    if (server_ != nullptr) {
        return true;
    }
    const QString name = secondStartsSocket(dataFolder);
    const std::string folder = socketFolderOf(name);
    std::string refusal;
    if (IoResult made = makePrivateFolder(folder); !made.ok()) {
        refusal = made->describe();
    } else {
        refusal = folderRefusal(name);
    }
    if (!refusal.empty()) {
        reportProblem("a second start cannot hand over to this one: " + refusal);
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the data folder's lock: a socket of that name belongs to nobody alive.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        reportProblem("a second start cannot hand over to this one: " +
                      server->errorString().toStdString());
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SecondStarts::answer);
    return true;
}

void SecondStarts::answer() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (const auto user = peerUser(peer->socketDescriptor()); !isThisUser(user)) {
            reportProblem("refused a second start from " + userOf(user) +
                          ": only your own may ask for the settings window");
            peer->disconnectFromServer();
            continue;
        }
        const auto serve = [this, peer] {
            // One short request; anything else is not a second start of ours.
            if (peer->bytesAvailable() < kRequest.size()) {
                return;
            }
            if (peer->read(kRequest.size()) == kRequest) {
                emit showRequested();
                peer->write(kAnswer.data(), kAnswer.size());
                peer->flush();
            }
            peer->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, serve);
        serve();
    }
}

bool handOverTo(const std::string& dataFolder, std::chrono::milliseconds patience) {
    const QString name = secondStartsSocket(dataFolder);
    QElapsedTimer waited;
    waited.start();
    const auto refused = [](const std::string& why) {
        reportProblem("not handing over to the Treewarden that runs: " + why);
        return false;
    };
    for (;;) {
        if (const std::string refusal = folderRefusal(name); !refusal.empty()) {
            return refused(refusal);
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kAnswerWaitMs)) {
            // The request goes to a program of this user's alone.
            if (const auto user = peerUser(socket.socketDescriptor()); !isThisUser(user)) {
                return refused("the hand-over socket " +
                               printableName(QFile::encodeName(name).toStdString()) +
                               " is served by " + userOf(user) + ", not by you");
            }
            socket.write(kRequest.data(), kRequest.size());
            QByteArray answer;
            while (answer.size() < kAnswer.size() && socket.waitForReadyRead(kAnswerWaitMs)) {
                answer += socket.readAll();
            }
            return answer.startsWith(kAnswer);
        }
        if (waited.elapsed() >= patience.count()) {
            return false;
        }
        QThread::msleep(50);  // the running one has its lock, and listens in a moment
    }
}

}  // namespace tw
