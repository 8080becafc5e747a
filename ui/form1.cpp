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
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <string_view>

#include "keyring/mail_password.h"
#include "monitor/cycle/comparison_cycle.h"
#include "monitor/start_checks.h"
#include "platform/data_file_names.h"
#include "platform/diagnostics.h"
#include "platform/directory_lookup.h"
#include "platform/end_signals.h"
#include "platform/timestamp.h"
#include "session/outcome_words.h"
#include "session/program_session.h"
#include "settings/mail_settings_store.h"
#include "settings/user_settings.h"
#include "ui/autostart_entry.h"
#include "ui/changes_window.h"
#include "ui/cycle_messages.h"
#include "ui/mail_server_dialog.h"
#include "ui/message_box.h"
#include "ui/module1.h"
#include "ui/monitor_runner.h"
#include "ui/report_opener.h"
#include "ui/second_starts.h"
#include "ui/start_flag.h"

// The icons are linked in from a static library, where nothing else would pull them in.
static void initResources() {
    Q_INIT_RESOURCE(treewarden);
}

namespace tw {
namespace {

constexpr std::chrono::milliseconds kRestoreSettles{300};
// Long enough for a mail server that answers to take the mail, short enough that the message
// of a cycle still comes with it.
constexpr std::chrono::seconds kMailWait{5};
const QString kTitle = QStringLiteral("Treewarden");
// Only the window pauses: the key is none of treewarden-cli's.
constexpr SettingKey kPaused{"Monitoring", "Paused", "N", SettingKind::Word};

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

// Each job counts its own scan.
void restart(ScanProgress& progress) {
    progress.entriesFound = 0;
    progress.foldersVisited = 0;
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
      runner_(std::make_unique<MonitorRunner>(programFolder_, fileSystem, clock, this)),
      messages_(new CycleMessages(kMailWait, this)),
      activityTimer_(new QTimer(this)),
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
    tray_ = new Module1(*this, windowIcon(), this);
    connect(tray_->mnuSettings, &QAction::triggered, this, &Form1::mnuSettingsClick);
    connect(tray_->mnuExit, &QAction::triggered, this, &Form1::mnuExitClick);
    connect(tray_->mnuOpenReport, &QAction::triggered, this, &Form1::openReport);
    connect(tray_->mnuRecentChanges, &QAction::triggered, this, &Form1::showRecentChanges);
    connect(tray_->mnuCheckNow, &QAction::triggered, this, &Form1::checkNow);
    connect(tray_->mnuPause, &QAction::triggered, this, [this] { setPaused(!paused_); });
    connect(tray_, &Module1::changesMessageClicked, this, &Form1::showRecentChanges);
    connect(opener_, &ReportOpener::failed, this, &Form1::reportNotOpened);
    connect(messages_, &CycleMessages::message, tray_, &Module1::showMessage);
    connect(messages_, &CycleMessages::troubleChanged, this, &Form1::showTrouble);
    // A job that failed is one period lost, not the end of monitoring.
    connect(runner_.get(), &MonitorRunner::jobFailed, this, [this](const QString& what) {
        messages_->troubleMet({"A check failed; monitoring goes on", what.toStdString()});
    });
    connect(runner_.get(), &MonitorRunner::working, this, [this] { showWorking(true); });
    connect(runner_.get(), &MonitorRunner::idle, this, [this] { showWorking(false); });
    activityTimer_->setInterval(1000);
    connect(activityTimer_, &QTimer::timeout, this, &Form1::showActivity);
    session().monitor().showProgress(&scanProgress_);
    connect(secondStarts_, &SecondStarts::showRequested, this, &Form1::showSettingsWindow);
    // On the mail component's thread.
    session().showMailEnds([this](const MailEnd& end) {
        QMetaObject::invokeMethod(
            this, [this, end] { messages_->mailEnded(end); }, Qt::QueuedConnection);
    });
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
    // The session ends with it: at a logout the event loop is gone already, and a mail under
    // way has its few seconds here.
    runner_.reset();
}

ProgramSession& Form1::session() {
    return runner_->session();
}

bool Form1::inTrayMode() const {
    return tray_->active();
}

void Form1::holdDataFolder(DataFolderLock lock) {
    session().holdDataFolder(std::move(lock));
    secondStarts_->listen(programFolder_);
}

// The report is prepared once the data folder is the window's: while another monitor holds
// it, that monitor writes the report.
bool Form1::takeDataFolder() {
    if (!session().holdsDataFolder()) {
        if (const auto refused = session().takeDataFolder()) {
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
        secondStarts_->listen(programFolder_);
    }
    if (const auto prepared = session().useDataFolder(); prepared && !prepared->written()) {
        warn(Asking::User, QString::fromStdString(prepared->describe(reportPath())));
    }
    return true;
}

void Form1::startUp() {
    if (!store_.problem().empty()) {
        // Nothing to start with, and nothing to save over what stands in the file's place.
        warn(Asking::User, QString::fromStdString(store_.problem()));
        ended_ = true;
        emit ending();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    session().startMail(loadMailSettings(store_), keyringPasswordLookup());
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
    Text5->setText(QString::fromStdString(loaded.ToList));
    Check1->setChecked(loaded.SendEmail);
    Text2->setText(QString::fromStdString(loaded.StartDir));
    Text6->setText(QString::fromStdString(loaded.SkipDir));
    VScroll1->setValue(loaded.TimeSetHrs);
    VScroll2->setValue(loaded.TimeSetMins);
    showPeriod();  // setValue() shows only a value that changed
    // A long value is read from its start; setText() leaves the cursor, and the view, at
    // its end.
    for (QLineEdit* field : {Text2, Text6, Text5}) {
        field->setCursorPosition(0);
    }
    startAtLogin_->setChecked(firstStart || autostartEntryExists());
    preciseReport_->setChecked(loaded.Precise);
    everyFile_->setChecked(loaded.EveryFile);
    paused_ = store_.read(kPaused) == "Y";
    tray_->showPaused(paused_);
}

UserSettings Form1::shownSettings() const {
    return UserSettings{Text2->text().toStdString(), Text6->text().toStdString(),
                        VScroll1->value(),           VScroll2->value(),
                        Check1->isChecked(),         Text5->text().toStdString(),
                        preciseReport_->isChecked(), everyFile_->isChecked()};
}

void Form1::saveSettings(Asking asking) {
    saveUserSettings(store_, shownSettings());
    saveStore(asking);
    saveStartAtLogin(asking);
}

void Form1::saveStore(Asking asking) {
    if (!store_.save()) {
        warn(asking, QStringLiteral("The settings could not be saved to %1.")
                         .arg(QString::fromStdString(store_.fileName())));
    }
}

// The entry names this very program, so that it follows the program when it moves. It is
// written only once monitoring has started in this run: a login that starts a program that
// was never set up would only bring its first questions back.
void Form1::saveStartAtLogin(Asking asking) {
    const QString program = QCoreApplication::applicationFilePath();
    std::optional<QString> problem;
    if (!startAtLogin_->isChecked()) {
        problem = removeAutostartEntry();
    } else if (!monitoringStarted_) {
        return;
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
    if (!monitoringStarted_) {
        monitoringStarted_ = true;
        saveStartAtLogin(Asking::User);
    }
    LastCheckTime = clock_.wallNow();
    pollingPeriod_.begin(clock_.monotonicNow(), std::chrono::seconds(PollSeconds));
    if (!paused_) {
        Timer1->start();
    }
    showDirectory();
    startBaseline(inputs);
    if (Check1->isChecked()) {
        session().sendKeptMail();
    }
    showNextCheck();
    Command2();
}

void Form1::showDirectory() {
    if (ParentDir != watchedDir_) {
        watchedDir_ = ParentDir;
        lastCycle_.reset();
        tray_->setTipLine(Module1::TipLine::LastCheck, {});
        messages_->forgetTrouble();
    }
    tray_->setTipLine(Module1::TipLine::Directory,
                      QStringLiteral("Watching %1").arg(QFile::decodeName(ParentDir.c_str())));
}

// The baseline is loaded or scanned on the monitor's thread while the window goes on. A
// start while an earlier one still scans stops that scan (its settings are no longer the
// ones shown) and runs after it.
void Form1::startBaseline(const MonitorInputs& inputs) {
    runner_->runAfterStopping(
        [inputs, &progress = scanProgress_](ProgramSession& session) {
            restart(progress);
            session.useInputs(inputs);
            return session.takeBaseline();
        },
        [this](BaselineOutcome outcome) {
            for (const Notice& notice : baselineNotices(outcome)) {
                tray_->showMessage(
                    {QString::fromStdString(notice.title), QString::fromStdString(notice.text)});
            }
            lastBaseline_ = std::move(outcome);
            emit baselineFinished();
            fillContents();
        });
}

void Form1::Command2() {
    tray_->enter();
}

void Form1::showMailServerDialog() {
    for (const MailServerDialog* open : findChildren<MailServerDialog*>()) {
        if (open->isVisible()) {
            return;
        }
    }
    auto* dialog = new MailServerDialog(store_, Text5->text(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (SendMail* mail = session().mail()) {
            mail->configure(loadMailSettings(store_));
        }
    });
    dialog->open();
}

void Form1::Timer1Timer() {
    const auto now = clock_.monotonicNow();
    if (filling_) {
        tellContentKnown();
    }
    // A cycle or a baseline load still running: this tick starts nothing, a later one will.
    // Reading contents gives way: it stops between two reads, and goes on after the cycle.
    if (!pollingPeriod_.elapsed(now) || (runner_->busy() && !filling_)) {
        return;
    }
    startCycle(now);
}

void Form1::checkNow() {
    if (ended_ || !inTrayMode() || (runner_->busy() && !filling_)) {
        return;
    }
    startCycle(clock_.monotonicNow());
}

void Form1::startCycle(PeriodClock::time_point now) {
    LastCheckTime = clock_.wallNow();
    pollingPeriod_.restart(now);
    if (Check1->isChecked()) {
        session().sendKeptMail();
    }
    // Reading contents in between cycles gives way, between two reads.
    filling_ = false;
    runner_->runAfterStopping(
        [&progress = scanProgress_](ProgramSession& session) {
            restart(progress);
            return session.runCycle();
        },
        [this](const CycleOutcome& outcome) { cycleFinished(outcome); });
    showWorking(true);
    showNextCheck();
}

void Form1::setPaused(bool paused) {
    if (ended_ || paused == paused_) {
        return;
    }
    paused_ = paused;
    store_.write(kPaused, paused ? "Y" : "N");
    saveStore(Asking::Nobody);
    tray_->showPaused(paused);
    // Settings stops the timer as well; the start of monitoring starts it again.
    if (inTrayMode()) {
        if (paused) {
            Timer1->stop();
        } else {
            Timer1->start();
        }
    }
    showNextCheck();
}

void Form1::cycleFinished(const CycleOutcome& outcome) {
    lastCycle_ = outcome.result;
    const CycleWords words = session().describeCycle(outcome);
    tellLastCheck(words);
    messages_->cycleEnded(words, outcome.mailSent);
    fillContents();
}

void Form1::fillContents() {
    if (ended_ || !inTrayMode() || paused_) {
        return;
    }
    tellContentKnown();
    filling_ = true;  // before the job starts: reading contents is no work the icon shows
    filling_ = runner_->run([](ProgramSession& session) { return session.fillContents(); },
                            [this](const FillOutcome& outcome) { contentsFilled(outcome); });
    showWorking(runner_->busy());
}

void Form1::contentsFilled(const FillOutcome& outcome) {
    filling_ = false;
    tellContentKnown();
    if (!outcome.writeError.ok()) {
        tray_->showMessage({QStringLiteral("The contents read were not kept"),
                            QString::fromStdString(outcome.writeError->describe()), true});
    }
}

void Form1::tellContentKnown() {
    tray_->setTipLine(Module1::TipLine::ContentKnown,
                      QString::fromStdString(session().contentKnownText()));
}

// The tip says when the last check ran and what it came to.
void Form1::tellLastCheck(const CycleWords& words) {
    if (words.summary.empty()) {
        return;
    }
    tray_->setTipLine(Module1::TipLine::LastCheck,
                      QStringLiteral("Last check: %1, %2")
                          .arg(QString::fromStdString(timestampText(LastCheckTime)),
                               QString::fromStdString(words.summary)));
}

// Reading contents in between cycles is not shown as work: it gives way to a check at once.
void Form1::showWorking(bool working) {
    working = working && !filling_;
    IconMarks marks = tray_->marks();
    marks.busy = working;
    tray_->setMarks(marks);
    tray_->mnuCheckNow->setEnabled(!working);
    if (working) {
        activityTimer_->start();
        showActivity();
    } else {
        activityTimer_->stop();
        tray_->setTipLine(Module1::TipLine::Activity, {});
    }
}

void Form1::showActivity() {
    const auto files = scanProgress_.entriesFound.load(std::memory_order_relaxed);
    tray_->setTipLine(Module1::TipLine::Activity,
                      QStringLiteral("Reading the tree: %1 %2")
                          .arg(QLocale(QLocale::English).toString(qulonglong{files}),
                               files == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

void Form1::showNextCheck() {
    tray_->setTipLine(Module1::TipLine::NextCheck,
                      paused_ ? QStringLiteral("Monitoring paused")
                              : QStringLiteral("Next check: %1")
                                    .arg(QString::fromStdString(timestampText(
                                        LastCheckTime + std::chrono::seconds(PollSeconds)))));
}

void Form1::showTrouble() {
    IconMarks marks = tray_->marks();
    marks.warning = !messages_->trouble().empty();
    tray_->setMarks(marks);
    tray_->setTipLine(Module1::TipLine::Trouble, messages_->troubleText());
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
        tray_->showMessage(
            {QStringLiteral("The report could not be opened"),
             reason + QStringLiteral(" Click here to see the recent changes in Treewarden."), true,
             true});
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
    // Through the event loop, so that it reaches it also when the ending began inside a
    // nested one (a message box).
    session().endMail(
        [this] { QMetaObject::invokeMethod(this, &Form1::ended, Qt::QueuedConnection); });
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
