#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "monitor/cycle/comparison_cycle.h"
#include "monitor/cycle/monitor.h"
#include "monitor/monitor_inputs.h"
#include "notify/report_file.h"
#include "notify/send_mail.h"
#include "platform/data_folder_lock.h"
#include "session/mail_tally.h"
#include "session/outcome_words.h"

namespace tw {

// What became of one mail that the session handed to the mail component.
struct MailEnd {
    // One the outbox kept from before, rather than the changes of the cycle that just ran.
    bool kept = false;
    std::optional<Notice> notice;  // what to tell the user of it, if anything (mailNotice)
    bool failed = false;           // the notice says that it did not go to every recipient
};

// What the window and treewarden-cli share while they monitor a tree from one data folder:
// the folder's lock, the monitor, the report file, the mail component `poSendMail` with its
// outbox, and the end of the run, which gives a mail under way a few seconds more. It also
// puts into words what each cycle and each mail came to. The programs schedule the cycles and
// show what the session says.
//
// It has two sides, each used from one thread at a time. The monitor's side (useInputs,
// takeBaseline, runCycle, monitor) is what the window runs on a thread of its own; the
// program's side is all the rest.
class ProgramSession {
  public:
    // `dataFolder` ends in "/". Nothing is read or written before useDataFolder().
    ProgramSession(std::string dataFolder, FileSystem& fileSystem, const Clock& clock);
    // Ends the mail as endMail() does, and waits for that end; then writes the report blocks
    // still held (what cannot be written stays beside the report for the next run).
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The data folder's lock, taken before the session (with the data files of an older
    // version moved in), or by it: held from then on to the end of the session, since the
    // held report blocks and the kept mails are the session's, which no other monitor may
    // write meanwhile.
    void holdDataFolder(DataFolderLock lock);
    // Takes the lock unless the session holds it already; why not when it cannot.
    std::optional<LockRefusal> takeDataFolder();
    bool holdsDataFolder() const { return lock_.has_value(); }
    // Begins to use the data folder, whose lock the session holds (or the caller, for the
    // whole session): mails are kept in its outbox from now on, and the report file is
    // prepared, at the first call only, whose outcome it gives (problems are on standard
    // error too).
    std::optional<ReportOutcome> useDataFolder();

    // Makes the mail component, which uses the data folder's outbox once the folder is used.
    void startMail(MailConfig config, PasswordLookup passwords);
    // The mail component, from startMail() to the end of the session; null before.
    SendMail* mail() const { return poSendMail.get(); }
    // `show` is told what became of each mail the session hands to the mail component, on
    // the component's thread; set before startMail.
    void showMailEnds(std::function<void(const MailEnd&)> show);
    // Hands what the outbox keeps to the mail component: what an earlier run could not send,
    // and what the server could not take before. Once at the start of monitoring and once each
    // cycle, so that a mail is tried again at most once a cycle.
    void sendKeptMail();
    // Waits until the mails of the session are through: whether each was sent to all its
    // recipients. When `stop` comes first, it ends the mail as endMail() does.
    bool waitForMail(std::stop_token stop);
    // Ends the mail component without waiting: the mails under way and waiting have a few
    // seconds (kMailEndGrace) to go out, and what is not through then is kept in the outbox
    // for the next start. `gone` runs once they have gone or are kept, on a thread of the
    // session's (at once, on the calling thread, without a mail component). Once only.
    void endMail(std::function<void()> gone);

    // The monitor's side: what to monitor and how, as a start of monitoring takes it.
    void useInputs(const MonitorInputs& inputs);
    // PopulateList1 of the directory.
    BaselineOutcome takeBaseline();
    // One comparison cycle, reported to the report file and, while mail is on, mailed to the
    // recipients. A cycle reported by name once says why on standard error.
    CycleOutcome runCycle();
    // In between cycles: reads the contents the precise baseline does not know yet, at the
    // idle I/O class, until it is through or the monitor's stop comes (a cycle that is due,
    // the end); what it read is kept with the precise snapshot. Nothing for the report by
    // name.
    FillOutcome fillContents();
    Monitor& monitor() { return monitor_; }

    // What the cycle that ended with `outcome` came to, in words, once the monitor's side is
    // idle again. A cycle held back for the same reason as the one before it has no trouble
    // to tell: the user heard it then.
    CycleWords describeCycle(const CycleOutcome& outcome);
    // "Contents known: 87% of the files" for the precise report, for the tray tip and watch;
    // empty for the report by name. While the monitor's side is idle, or from inside a fill.
    std::string contentKnownText() const;

  private:
    MailDone mailDone(bool kept);

    std::string dataFolder_;
    Monitor monitor_;
    ReportFile report_;
    MonitorInputs inputs_;
    std::optional<DataFolderLock> lock_;
    bool inUse_ = false;          // the data folder is used: report prepared, mails kept
    std::string heldBackReason_;  // of the last cycle held back, while no other came since
    std::function<void(const MailEnd&)> showMailEnd_;
    MailTally mails_;  // before the mail component, whose end still answers it
    std::unique_ptr<SendMail> poSendMail;
    std::thread mailEnd_;
};

}  // namespace tw
