#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <string>

class QLocalServer;

namespace tw {

// A second start of `treewarden` on the same data folder hands over to the one that runs,
// through a local socket private to this user and data folder: the running one shows its
// settings window, the second one ends. Only the holder of the data folder's lock listens,
// so a socket left by a program that crashed is stale and is replaced. The socket lies in a
// folder of this user's alone, and either end talks only to a peer of the same user: no
// one else can take a second start's request, or ask for the settings window.
class SecondStarts : public QObject {
    Q_OBJECT
  public:
    explicit SecondStarts(QObject* parent = nullptr);

    // Listens for second starts on `dataFolder`; false (with the reason on standard error)
    // when no socket can be had, which leaves a second start to run beside this one.
    bool listen(const std::string& dataFolder);

  signals:
    // A second start asks for the settings window.
    void showRequested();

  private:
    void answer();

    QLocalServer* server_ = nullptr;
};

// Asks the program that monitors `dataFolder` to show its settings window, for up to
// `patience` while it may not listen yet; true once it said that it does. False at once,
// with the reason on standard error, when the socket's folder or its listener is not this
// user's.
bool handOverTo(const std::string& dataFolder, std::chrono::milliseconds patience);

// The socket's path: in $XDG_RUNTIME_DIR (this user's, mode 0700) when there is one, else in
// the folder treewarden-UID of the temporary folder (made 0700 by the listener); one per
// data folder.
QString secondStartsSocket(const std::string& dataFolder);

}  // namespace tw
