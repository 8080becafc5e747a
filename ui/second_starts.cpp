/*
 * Derives one socket path from a data folder and uses it from both ends. listen() opens the server
 * there and answer() serves its clients from the event loop; handOverTo() is the client, which
 * blocks in its waits instead. The exchange is one fixed request and one fixed reply, after which
 * the server disconnects. Both ends must arrive at the same path, so both call
 * secondStartsSocket().
 */
#include "ui/second_starts.h"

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

#include "platform/diagnostics.h"

namespace tw {
namespace {

constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kAnswer = "shown\n";
// Limits each single wait, not the whole exchange.
constexpr int kAnswerWaitMs = 3000;

}  // namespace

QString secondStartsSocket(const std::string& dataFolder) {
    // The same folder by another spelling is the same folder.
    char resolved[PATH_MAX];
    // When realpath fails, as for a missing folder, the text is hashed as given and its spelling
    // counts.
    const std::string canonical =
        ::realpath(dataFolder.c_str(), resolved) != nullptr ? resolved : dataFolder;
    // Sixteen hex digits, the digest's first 64 bits, keep the name short for any folder: Unix
    // socket paths have a small length limit.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/treewarden-%1.socket").arg(hash);
    }
    return QDir::tempPath() + QStringLiteral("/treewarden-%1-%2.socket").arg(::getuid()).arg(hash);
}

SecondStarts::SecondStarts(QObject* parent) : QObject(parent) {}

bool SecondStarts::listen(const std::string& dataFolder) {
    if (server_ != nullptr) {
        return true;
    }
    const QString name = secondStartsSocket(dataFolder);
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
        // A request may arrive in pieces: with 3 of its 5 bytes present, serve leaves them unread
        // and the next readyRead tries again.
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
        // Bytes that arrived before the connect above may raise no further readyRead, so look once
        // now.
        serve();
    }
}

bool handOverTo(const std::string& dataFolder, std::chrono::milliseconds patience) {
    const QString name = secondStartsSocket(dataFolder);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kAnswerWaitMs)) {
            socket.write(kRequest.data(), kRequest.size());
            QByteArray answer;
            while (answer.size() < kAnswer.size() && socket.waitForReadyRead(kAnswerWaitMs)) {
                answer += socket.readAll();
            }
            // Once connected there is no retry: silence or a different answer gives false.
            return answer.startsWith(kAnswer);
        }
        // Checked after the attempt, so a patience of 0 still tries once.
        if (waited.elapsed() >= patience.count()) {
            return false;
        }
        QThread::msleep(50);  // the running one has its lock, and listens in a moment
    }
}

}  // namespace tw
