#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <string_view>

#include "keyring/mail_password.h"
#include "monitor/cycle/comparison_cycle.h"
#include "monitor/start_checks.h"
#include "notify/report_file.h"
#include "notify/send_mail.h"
#include "platform/diagnostics.h"
#include "platform/directory_lookup.h"
#include "platform/end_signals.h"
#include "platform/timestamp.h"
#include "settings/mail_settings_store.h"
#include "settings/user_settings.h"
#include "ui/autostart_entry.h"
#include "ui/changes_window.h"
#include "ui/mail_server_dialog.h"
#include "ui/message_box.h"
#include "ui/module1.h"
#include "ui/monitor_runner.h"
#include "ui/report_opener.h"
#include "ui/second_starts.h"

// The icons are linked in from a static library, where nothing else would pull them in.
static void initResources() {
    Q_INIT_RESOURCE(treewarden);
}

namespace tw {
namespace {

constexpr std::chrono::milliseconds kRestoreSettles{300};
const QString kTitle = QStringLiteral("Treewarden");

std::string pathBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

PosixFileSystem& realFileSystem() {
    static PosixFileSystem instance;
    return instance;
}

const Clock& systemClock() {
    static const SystemClock instance;
    return instance;
}

// The window and the tray icon share one icon, drawn at the sizes trays ask for.
QIcon TWSMALLICON() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/TWSMALLICON/treewarden-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace

Form1::Form1(std::string programFolder)
    : Form1(std::move(programFolder), realFileSystem(), systemClock()) {}

Form1::Form1(std::string programFolder, FileSystem& fileSystem, const Clock& clock)
    : programFolder_(std::move(programFolder)),
      startFlagPath_(programFolder_ + std::string(kStartFlagFileName)),
      clock_(clock),
      runner_(std::make_unique<MonitorRunner>(programFolder_, fileSystem, clock)),
      opener_(new ReportOpener(this)),
      secondStarts_(new SecondStarts(this)) {
    initResources();
    setObjectName(QStringLiteral("Form1"));
    // Fixed single border with a close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
    fitFont();
    setWindowIcon(TWSMALLICON());
    tray_ = std::make_unique<Module1>(*this, windowIcon());
    connect(tray_->mnuSettings, &QAction::triggered, this, &Form1::mnuSettingsClick);
    connect(tray_->mnuExit, &QAction::triggered, this, &Form1::mnuExitClick);
    connect(tray_->mnuOpenReport, &QAction::triggered, this, &Form1::openReport);
    connect(tray_->mnuRecentChanges, &QAction::triggered, this, &Form1::showRecentChanges);
    connect(tray_.get(), &Module1::changesMessageClicked, this, &Form1::showRecentChanges);
    connect(opener_, &ReportOpener::failed, this, &Form1::reportNotOpened);
    // A job that failed is one period lost, not the end of monitoring.
    connect(runner_.get(), &MonitorRunner::jobFailed, this, [this](const QString& what) {
        tellUser(QStringLiteral("A check failed; monitoring goes on"), what);
    });
    connect(secondStarts_, &SecondStarts::showRequested, this, &Form1::showSettingsWindow);
    // A plain way out while the settings are shown, complete or not.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::Key_Escape)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &Form1::askToQuit);
    }

    // The program ends only through endProgram(): a message box closed while the window is
    // hidden in the tray must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("treewarden"));
    endSignals_ = std::make_unique<EndSignals>(
        [this](int) { QMetaObject::invokeMethod(this, &Form1::endProgram, Qt::QueuedConnection); });
    // A session that ends saves first; the quit that follows ends the program as any quit
    // does, also while the window is hidden (closing all windows skips hidden ones).
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        saveSettings(Asking::Nobody);
        writeStartFlag(Asking::Nobody);
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Form1::endProgram);
}

Form1::~Form1() {
    endSignals_.reset();  // no ending may arrive at a half-destroyed window
    // First, so that no result of the monitor arrives at a half-destroyed window.
    runner_.reset();
    if (poSendMail) {
        poSendMail->stop(kMailEndGrace);  // at a logout the event loop is gone already
    }
    if (report_ && report_->heldBlocks() > 0) {
        report_->writeHeld();  // what is still held stays kept beside the report for next time
    }
}

bool Form1::inTrayMode() const {
    return tray_->active();
}

void Form1::holdDataFolder(DataFolderLock lock) {
    dataFolderLock_ = std::move(lock);
    secondStarts_->listen(programFolder_);
}

// The report is prepared once the data folder is the window's: while another monitor holds
// it, that monitor writes the report.
bool Form1::takeDataFolder() {
    if (!dataFolderLock_) {
        auto taken = DataFolderLock::take(programFolder_);
        if (auto* refused = std::get_if<LockRefusal>(&taken)) {
            const QString why = QString::fromStdString(refused->describe(programFolder_));
            dataFolderRefusal_ =
                refused->heldByAnother()
                    ? QStringLiteral(
                          "Treewarden cannot monitor now: %1. End it, then close this "
                          "window to start monitoring.")
                          .arg(why)
                    : QStringLiteral("Treewarden cannot monitor: %1.").arg(why);
            return false;
        }
        holdDataFolder(std::get<DataFolderLock>(std::move(taken)));
    }
    if (poSendMail) {
        poSendMail->keepIn(programFolder_);  // the outbox belongs to the data folder
    }
    if (!report_) {
        report_ = std::make_unique<ReportFile>(programFolder_);
        if (const ReportOutcome prepared = report_->prepare(); !prepared.written()) {
            warn(Asking::User, QString::fromStdString(prepared.describe(report_->ReportPath)));
        }
    }
    return true;
}

void Form1::startUp() {
    if (!store_.problem().isEmpty()) {
        // Nothing to start with, and nothing to save over what stands in the file's place.
        warn(Asking::User, store_.problem());
        ended_ = true;
        emit ending();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    poSendMail = std::make_unique<SendMail>(loadMailSettings(store_), keyringPasswordLookup());
    takeDataFolder();
    if (!directoryLookup(startFlagPath_, kNormalLookup)) {
        writeStartFlag(Asking::User);
    }
    setWindowTitle(kTitle);
    setWindowIcon(TWSMALLICON());
    loadSettings();
    Text1 = QStringLiteral(".");
    Timer1->stop();
    Command1();
    if (!ended_ && !inTrayMode()) {
        show();
    }
}

void Form1::loadSettings() {
    // Nothing saved yet: the first start, which starts at login unless the user says no.
    const bool firstStart = !store_.contains(setting::StartDir);
    const UserSettings loaded = loadUserSettings(store_);
    Text5->setText(loaded.ToList);
    Check1->setChecked(loaded.SendEmail);
    Text2->setText(loaded.StartDir);
    Text6->setText(loaded.SkipDir);
    VScroll1->setValue(loaded.TimeSetHrs);
    VScroll2->setValue(loaded.TimeSetMins);
    showPeriod();  // setValue() shows only a value that changed
    Check2->setChecked(firstStart || autostartEntryExists());
    Check3->setChecked(loaded.Precise);
}

UserSettings Form1::shownSettings() const {
    return UserSettings{Text2->text(),       Text6->text(), VScroll1->value(),  VScroll2->value(),
                        Check1->isChecked(), Text5->text(), Check3->isChecked()};
}

void Form1::saveSettings(Asking asking) {
    saveUserSettings(store_, shownSettings());
    if (!store_.save()) {
        warn(asking,
             QStringLiteral("The settings could not be saved to %1.").arg(store_.fileName()));
    }
    saveStartAtLogin(asking);
}

// The entry names this very program, so that it follows the program when it moves.
void Form1::saveStartAtLogin(Asking asking) {
    const QString program = QCoreApplication::applicationFilePath();
    std::optional<QString> problem;
    if (!Check2->isChecked()) {
        problem = removeAutostartEntry();
    } else if (!QFileInfo::exists(program)) {
        problem = QStringLiteral(
                      "Treewarden cannot start at login: the path of the program, %1, "
                      "cannot be written into %2.")
                      .arg(program, autostartEntryPath());
    } else {
        problem = writeAutostartEntry(program);
    }
    if (problem) {
        warn(asking, *problem);
    }
}

bool Form1::writeStartFlag(Asking asking) {
    if (const IoResult error = tw::writeStartFlag(startFlagPath_); !error.ok()) {
        warn(asking, QStringLiteral("The start flag file %1 could not be written: %2")
                         .arg(QFile::decodeName(startFlagPath_.c_str()),
                              QString::fromStdString(error->describe())));
        return false;
    }
    return true;
}

bool Form1::startFlagAllows() {
    const StartFlag flag = readStartFlag(startFlagPath_);
    if (flag.state == StartFlag::State::Unreadable) {
        reportProblem("monitoring held back, the start flag cannot be read: " +
                      flag.error->describe());
    } else if (flag.state == StartFlag::State::Lost) {
        writeStartFlag(Asking::User);
    }
    return flag.allows();
}

void Form1::Command1() {
    if (ended_ || inTrayMode()) {
        return;
    }
    MonitorInputs inputs = monitorInputs(shownSettings());
    inputs.nameFilter = pathBytes(Text1);
    PollSeconds = static_cast<std::int32_t>(inputs.period.count());
    ParentDir = inputs.ParentDir;
    if (const auto problem = failedStartCheck(inputs)) {
        inform(QString::fromStdString(*problem));
        return;
    }
    if (!takeDataFolder()) {
        inform(dataFolderRefusal_);
        return;
    }
    if (!startFlagAllows()) {
        return;
    }
    LastCheckTime = clock_.wallNow();
    pollingPeriod.begin(clock_.monotonicNow(), std::chrono::seconds(PollSeconds));
    Timer1->start();
    startBaseline(inputs);
    if (Check1->isChecked()) {
        // What an earlier run could not send before it ended (none twice).
        poSendMail->sendKept([this](const MailResult& result) { mailDone(result, true); });
    }
    Command2();
}

// The baseline is loaded or scanned on the monitor's thread while the window goes on. A
// start while an earlier one still scans stops that scan (its settings are no longer the
// ones shown) and runs after it.
void Form1::startBaseline(const MonitorInputs& inputs) {
    runner_->runAfterStopping(
        [inputs](Monitor& monitor) {
            monitor.useInputs(inputs);
            return monitor.PopulateList1(inputs.ParentDir);
        },
        [this](BaselineOutcome outcome) {
            tellDistrust(outcome);
            lastBaseline_ = std::move(outcome);
            emit baselineFinished();
        });
}

void Form1::Command2() {
    tray_->enter();
}

void Form1::Command3Click() {
    for (const MailServerDialog* open : findChildren<MailServerDialog*>()) {
        if (open->isVisible()) {
            return;
        }
    }
    auto* dialog = new MailServerDialog(store_, Text5->text(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (poSendMail) {
            poSendMail->configure(loadMailSettings(store_));
        }
    });
    dialog->open();
}

void Form1::Timer1Timer() {
    const auto now = clock_.monotonicNow();
    // A cycle or a baseline load still running: this tick starts nothing, a later one will.
    if (!pollingPeriod.elapsed(now) || runner_->busy()) {
        return;
    }
    LastCheckTime = clock_.wallNow();
    pollingPeriod.restart(now);
    std::shared_ptr<CycleMail> mail;
    if (Check1->isChecked()) {
        poSendMail->sendKept([this](const MailResult& result) { mailDone(result, true); });
        mail = std::make_shared<CycleMail>(
            *poSendMail, Text5->text().toStdString(),
            [this](const MailResult& result) { mailDone(result, false); });
    }
    runner_->run([report = report_.get(),
                  mail](Monitor& monitor) { return monitor.CompareLists(*report, mail.get()); },
                 [this](const CycleOutcome& outcome) { cycleFinished(outcome); });
}

void Form1::mailDone(const MailResult& result, bool kept) {
    // On the mail component's thread. A mail that the end cut short is kept; the end told it.
    // A try again that fails again was told at the first failure (and each time on stderr).
    if (result.kind == MailResult::Kind::Cancelled || (result.sent() && !kept) ||
        (result.triedBefore && !result.tryAgainFor.empty())) {
        return;
    }
    QString title = QStringLiteral("The notification mail was not sent");
    QString text = QString::fromStdString(result.reason);
    if (result.sent()) {
        title = QStringLiteral("Notification mail sent");
        text = result.triedBefore
                   ? QStringLiteral(
                         "The notification mail that the mail server could not take before has "
                         "been sent now.")
                   : QStringLiteral(
                         "The notification mail that was not through when Treewarden last ended "
                         "has been sent now.");
    } else if (result.kind == MailResult::Kind::SomeRefused) {
        title = QStringLiteral("The notification mail did not reach every recipient");
    }
    QMetaObject::invokeMethod(
        this, [this, title, text] { tellUser(title, text); }, Qt::QueuedConnection);
}

void Form1::cycleFinished(const CycleOutcome& outcome) {
    lastCycle_ = outcome.result;
    tellDistrust(outcome.baseline);
    tellLastCheck(outcome);
    if (outcome.result == CycleOutcome::Result::HeldBack) {
        // Once per trouble, not at every period while it lasts.
        const QString reason = QString::fromStdString(outcome.heldBackReason);
        if (reason != heldBackReason_) {
            heldBackReason_ = reason;
            tellUser(QStringLiteral("Nothing was reported this time"), reason);
        }
        return;
    }
    heldBackReason_.clear();
    if (!outcome.notice.empty()) {
        tellUser(QStringLiteral("Reported by name this time"),
                 QString::fromStdString(outcome.notice));
    }
    if (outcome.changed() && !outcome.report.written()) {
        tellUser(QStringLiteral("The report file was not written"),
                 QString::fromStdString(outcome.report.describe(report_->ReportPath)));
    }
    if (!outcome.snapshotError.ok()) {
        tellUser(QStringLiteral("The snapshot was not rewritten"),
                 QString::fromStdString(outcome.snapshotError->describe()));
    }
}

// The tip says when the last check ran and what it came to; changes are also a message.
void Form1::tellLastCheck(const CycleOutcome& outcome) {
    QString result;
    switch (outcome.result) {
        case CycleOutcome::Result::Changes: {
            const std::size_t count = runner_->monitor().changes().List4.size();
            result =
                count == 1 ? QStringLiteral("1 change") : QStringLiteral("%1 changes").arg(count);
            tray_->showChanges(
                QStringLiteral("%1 in %2").arg(result, QFile::decodeName(ParentDir.c_str())));
            break;
        }
        case CycleOutcome::Result::NoChanges:
        case CycleOutcome::Result::BaselineBuilt:
            result = QStringLiteral("no changes");
            break;
        case CycleOutcome::Result::HeldBack:
            result = QStringLiteral("nothing reported");
            break;
        case CycleOutcome::Result::Stopped:
            return;
    }
    result += outcome.lineBreakFiles == 0
                  ? QString()
                  : QStringLiteral(", files passed over for a line break in their names: %1")
                        .arg(outcome.lineBreakFiles);
    tray_->setLastCheck(QStringLiteral("Last check: %1, %2")
                            .arg(QString::fromStdString(timestampText(LastCheckTime)), result));
}

// A snapshot that was not trusted costs the changes since it was written: said, not kept quiet.
void Form1::tellDistrust(const BaselineOutcome& baseline) {
    if (!baseline.distrust.empty()) {
        tellUser(QStringLiteral("A new baseline was taken"),
                 QString::fromStdString(baseline.distrust));
    }
}

void Form1::tellUser(const QString& title, const QString& text) {
    tray_->showMessage(title, text);
}

void Form1::mnuSettingsClick() {
    if (!inTrayMode()) {
        return;
    }
    tray_->leave();
    Timer1->stop();
    runner_->requestStop();  // a running cycle ends without writing half a result
    showNormal();
    raise();
    activateWindow();
}

void Form1::showSettingsWindow() {
    if (ended_) {
        return;
    }
    if (inTrayMode()) {
        mnuSettingsClick();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void Form1::askToQuit() {
    if (ended_ || inTrayMode()) {
        return;
    }
    if (MessageBox::question(this, kTitle, QStringLiteral("Quit Treewarden without monitoring?")) ==
        QMessageBox::Yes) {
        endProgram();
    }
}

std::string Form1::reportPath() const {
    return programFolder_ + std::string(kReportFileName);
}

void Form1::openReport() {
    opener_->open(QFile::decodeName(reportPath().c_str()));
}

void Form1::reportNotOpened(const QString& reason) {
    reportProblem(reason.toStdString());
    if (ended_) {
        return;
    }
    if (tray_->windowHidden()) {
        tray_->showMessageOfferingChanges(
            QStringLiteral("The report could not be opened"),
            reason + QStringLiteral(" Click here to see the recent changes in Treewarden."));
    } else if (MessageBox::question(isVisible() ? this : nullptr, kTitle,
                                    reason + QStringLiteral("\n\nShow the recent changes in "
                                                            "Treewarden instead?")) ==
               QMessageBox::Yes) {
        showRecentChanges();
    }
}

void Form1::showRecentChanges() {
    if (ended_) {
        return;
    }
    if (!changes_) {
        changes_ = std::make_unique<ChangesWindow>(reportPath());
        changes_->setWindowIcon(windowIcon());
    }
    changes_->showNormal();
    changes_->raise();
    changes_->activateWindow();
}

void Form1::mnuExitClick() {
    tray_->leave();
    endProgram();
}

void Form1::endProgram() {
    if (ended_) {
        return;
    }
    ended_ = true;
    Timer1->stop();
    tray_->leave();
    runner_->requestStop();
    saveSettings(Asking::Nobody);
    writeStartFlag(Asking::Nobody);
    hide();
    if (changes_) {
        changes_->hide();
    }
    emit ending();
    // A mail under way has a few seconds more, while the event loop goes on (the keyring
    // answers there); what is not through by then waits in the outbox for the next start.
    if (poSendMail) {
        poSendMail->beginStop(kMailEndGrace);
    }
    auto* mailGone = new QTimer(this);
    mailGone->setInterval(50);
    const auto endBy = std::chrono::steady_clock::now() + kMailEndGrace;
    const auto quitOnceMailIsGone = [this, mailGone, endBy] {
        if (poSendMail && poSendMail->pending() > 0 && std::chrono::steady_clock::now() < endBy) {
            return;
        }
        mailGone->stop();
        if (poSendMail) {
            poSendMail->stop();
        }
        QCoreApplication::quit();
    };
    connect(mailGone, &QTimer::timeout, this, quitOnceMailIsGone);
    // Through the event loop, so that it reaches it also when the ending began inside a
    // nested one (a message box).
    mailGone->start();
}

void Form1::closeEvent(QCloseEvent* event) {
    // The close box comes from the window system; a close from the program itself, or from
    // a session that ends, does not.
    const bool closeBox = event->spontaneous() && !qApp->isSavingSession();
    event->setAccepted(!QueryUnload(closeBox ? UnloadMode::CloseBox : UnloadMode::Program));
}

bool Form1::QueryUnload(UnloadMode mode) {
    if (ended_) {
        return false;
    }
    if (mode != UnloadMode::CloseBox) {
        endProgram();
        return false;
    }
    if (inTrayMode()) {
        // Minimised for want of a notification area, the window stands in for the icon:
        // closing it is Exit.
        mnuExitClick();
        return false;
    }
    saveSettings(Asking::User);
    writeStartFlag(Asking::User);
    Command1();
    return true;
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !inTrayMode() || isHidden()) {
        return;
    }
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Restoring the window that stands in for the icon is Settings. Window states change
    // asynchronously, so a restore may also be the window system's late answer to an earlier
    // request, soon followed by the minimising that tray mode asked for: only a restore that
    // still stands a moment later is the user's.
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) {
        QTimer::singleShot(kRestoreSettles, this, [this] {
            if (inTrayMode() && !isHidden() && !isMinimized()) {
                mnuSettingsClick();
            }
        });
    }
}

void Form1::inform(const QString& text) {
    MessageBox::information(isVisible() ? this : nullptr, kTitle, text);
}

void Form1::warn(Asking asking, const QString& text) {
    reportProblem(text.toStdString());
    if (asking == Asking::User && !ended_) {
        MessageBox::warning(isVisible() ? this : nullptr, kTitle, text);
    }
}

}  // namespace tw
