#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "session/outcome_words.h"
#include "session/program_session.h"
#include "ui/tray_message.h"

namespace tw {

// The tray messages of the comparison cycles, so that none hides another: one message per
// cycle, its changes first and then its trouble. The mail of a cycle goes in the background,
// so the cycle's message waits up to `mailWait` for it, and a mail that did not go is named
// in it; a mail whose result comes later is a message of its own. What went wrong last is
// kept, for the tip and the icon's warning mark, until a cycle goes well.
class CycleMessages : public QObject {
    Q_OBJECT
  public:
    explicit CycleMessages(std::chrono::milliseconds mailWait, QObject* parent = nullptr);

    // A cycle ended with `words`; `mailed`: its changes went to the mail component.
    void cycleEnded(const CycleWords& words, bool mailed);
    // What became of a mail, the changes of a cycle or one the outbox kept.
    void mailEnded(const MailEnd& end);
    // Trouble beside the cycles' words (a check that failed outright): a message, and the
    // trouble that stands until a cycle goes well.
    void troubleMet(const Notice& trouble);
    // Another directory is monitored now: the old one's trouble no longer stands.
    void forgetTrouble();

    // What went wrong at the last cycle, while it stands; as lines for the tip.
    const std::vector<Notice>& trouble() const { return trouble_; }
    QString troubleText() const;

  signals:
    void message(const TrayMessage& message);
    void troubleChanged();

  private:
    void show(const CycleWords& words);
    void showHeld();
    void addTrouble(const Notice& trouble);
    void setTrouble(std::vector<Notice> trouble);

    QTimer mailWait_;
    std::optional<CycleWords> held_;  // the message of the last cycle, waiting for its mail
    std::size_t mailsOut_ = 0;        // the cycles' mails that have not ended
    std::vector<Notice> trouble_;
};

}  // namespace tw
