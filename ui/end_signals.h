#pragma once

#include <QObject>

class QSocketNotifier;

namespace tw {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the window thread, so that they end
// the program as a close that is not cancelled does (settings saved, flag written). A signal
// handler may do almost nothing, so it only writes the number into a socket that the event
// loop watches. One instance at a time; the default handling comes back when it is gone.
class EndSignals : public QObject {
    Q_OBJECT
  public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

  signals:
    void received(int signalNumber);

  private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tw
