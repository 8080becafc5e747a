#include "session/program_session.h"

#include <utility>

#include "platform/diagnostics.h"

namespace tw {

ProgramSession::ProgramSession(std::string dataFolder, FileSystem& fileSystem, const Clock& clock)
    : dataFolder_(std::move(dataFolder)),
      monitor_(dataFolder_, fileSystem, clock),
      report_(dataFolder_) {}

ProgramSession::~ProgramSession() {
    // Before the mail is ended here: two ends at once would both wait for its thread.
    if (mailEnd_.joinable()) {
        mailEnd_.join();
    }
    if (poSendMail) {
        poSendMail->stop(kMailEndGrace);
    }
    if (report_.heldBlocks() > 0) {
        report_.writeHeld();
    }
}

void ProgramSession::holdDataFolder(DataFolderLock lock) {
    lock_ = std::move(lock);
}

std::optional<LockRefusal> ProgramSession::takeDataFolder() {
    if (lock_) {
        return std::nullopt;
    }
    auto taken = DataFolderLock::take(dataFolder_);
    if (auto* refused = std::get_if<LockRefusal>(&taken)) {
        return std::move(*refused);
    }
    lock_ = std::get<DataFolderLock>(std::move(taken));
    return std::nullopt;
}

std::optional<ReportOutcome> ProgramSession::useDataFolder() {
    if (inUse_) {
        return std::nullopt;
    }
    inUse_ = true;
    if (poSendMail) {
        poSendMail->keepIn(dataFolder_);  // a mail component made later is told by startMail
    }
    return report_.prepare();
}

void ProgramSession::startMail(MailConfig config, PasswordLookup passwords) {
    poSendMail = std::make_unique<SendMail>(std::move(config), std::move(passwords));
    if (inUse_) {
        poSendMail->keepIn(dataFolder_);
    }
}

void ProgramSession::showMailEnds(std::function<void(const MailEnd&)> show) {
    showMailEnd_ = std::move(show);
}

MailDone ProgramSession::mailDone(bool kept) {
    return [this, kept](const MailResult& result) {
        if (kept && result.sent()) {
            tell(Severity::Info, keptMailSentLine(result));
        }
        if (showMailEnd_) {
            MailEnd end{kept, mailNotice(result, kept), false};
            end.failed = end.notice && !result.sent();
            showMailEnd_(end);
        }
        mails_.answer(result);  // last: a session waiting for it may end then
    };
}

void ProgramSession::sendKeptMail() {
    if (poSendMail) {
        mails_.expect(poSendMail->sendKept(mailDone(true)));
    }
}

bool ProgramSession::waitForMail(std::stop_token stop) {
    if (!poSendMail) {
        return true;
    }
    if (!mails_.wait(std::move(stop))) {
        poSendMail->stop(kMailEndGrace);  // every completion has run when it returns
    }
    return mails_.allSent();
}

void ProgramSession::endMail(std::function<void()> gone) {
    if (!poSendMail) {
        gone();
        return;
    }
    // Not on the caller's thread, whose event loop may have to go on meanwhile: the window's
    // keyring answers the mail component there.
    mailEnd_ = std::thread([this, gone = std::move(gone)] {
        poSendMail->stop(kMailEndGrace);
        gone();
    });
}

void ProgramSession::useInputs(const MonitorInputs& inputs) {
    inputs_ = inputs;
    monitor_.useInputs(inputs);
}

BaselineOutcome ProgramSession::takeBaseline() {
    return monitor_.PopulateList1(inputs_.ParentDir);
}

CycleOutcome ProgramSession::runCycle() {
    // The cycle's mail is kept in its commit, and sent once the commit is finished.
    std::optional<CycleMail> mail;
    if (inputs_.sendMail && poSendMail) {
        mail.emplace(*poSendMail, inputs_.recipients, mailDone(false));
    }
    CycleOutcome outcome = monitor_.CompareLists(report_, mail ? &*mail : nullptr);
    if (outcome.mailSent) {
        mails_.expect(1);
    }
    if (!outcome.notice.empty()) {
        tell(Severity::Warning, outcome.notice);
    }
    return outcome;
}

FillOutcome ProgramSession::fillContents() {
    return monitor_.fill(true);
}

std::string ProgramSession::contentKnownText() const {
    return contentKnownWords(monitor_.contentShare());
}

CycleWords ProgramSession::describeCycle(const CycleOutcome& outcome) {
    CycleWords words =
        cycleWords(outcome, monitor_.changes().List4.size(), inputs_.ParentDir, report_.ReportPath);
    if (outcome.result != CycleOutcome::Result::HeldBack) {
        heldBackReason_.clear();
    } else if (outcome.heldBackReason == heldBackReason_) {
        words.troubles.clear();  // once per trouble, not at every period while it lasts
        words.sameTroubleAsBefore = true;
    } else {
        heldBackReason_ = outcome.heldBackReason;
    }
    return words;
}

}  // namespace tw
