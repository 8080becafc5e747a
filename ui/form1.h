#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitor/cycle/comparison_cycle.h"
#include "monitor/cycle/monitor.h"
#include "monitor/cycle/polling_period.h"
#include "monitor/monitor_inputs.h"
#include "monitor/scan/file_system.h"
#include "platform/clock.h"
#include "platform/data_folder_lock.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;

namespace tw {

class ChangesWindow;
class EndSignals;
class Module1;
class MonitorRunner;
class ReportFile;
class ReportOpener;
class SecondStarts;
class SendMail;
struct MailResult;

// The settings window, and the owner of the program's state: the settings in its controls,
// the monitor (on a thread of its own, see MonitorRunner) and the tray mode. It is shown
// while monitoring is off; a successful start of monitoring puts it into tray mode.
class Form1 : public QWidget {
    Q_OBJECT
  public:
    // `programFolder` holds the data files and ends in "/". The monitor uses the real file
    // system and clock.
    explicit Form1(std::string programFolder);
    // The same with the file system and clock that the monitor is to use.
    Form1(std::string programFolder, FileSystem& fileSystem, const Clock& clock);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Hands over the lock on the data folder that the program took before the window came;
    // otherwise the window takes it itself at start-up.
    void holdDataFolder(DataFolderLock lock);

    // The start-up: the data folder taken and the report prepared, the start flag file
    // created when missing, the settings loaded into the controls, the start of monitoring,
    // and the window shown unless that entered tray mode. A settings file that cannot be
    // read (a FIFO in its place) is told, and the program ends with status 1.
    void startUp();

    // The start of monitoring: checks the settings and shows the message of the first
    // check that fails, then that no other monitor uses the data folder; the start flag file
    // may hold it back silently. Otherwise the period
    // starts, Timer1 runs, the baseline is loaded or built on the monitor's thread and the
    // window goes into tray mode.
    void Command1();
    // Enters tray mode.
    void Command2();
    // Opens the mail server dialog; after its OK the mail component uses the new settings.
    void Command3Click();
    // The "..." buttons: a folder chosen in a dialog becomes the directory (Command4), or is
    // added to the sub-directories to skip after a ";" (Command5).
    void Command4Click();
    void Command5Click();
    // Opens the report file with the desktop's application for it; when that fails, says so
    // and offers the Changes window instead.
    void openReport();
    // Shows the Changes window, made at the first call.
    void showRecentChanges();
    ChangesWindow* changesWindow() { return changes_.get(); }
    // Ctrl+Q and Escape while the window is shown: asks whether to quit without monitoring,
    // and ends the program as Exit does when the answer is yes.
    void askToQuit();
    // The polling tick: once a whole period has passed, a comparison cycle runs on the
    // monitor's thread, unless one (or a baseline load) still runs.
    void Timer1Timer();
    // The tray menu: Settings leaves tray mode and shows the window with monitoring off;
    // Exit ends the program.
    void mnuSettingsClick();
    void mnuExitClick();
    // What a second start of the program asks for: the settings window, through Settings
    // while monitoring, raised when it is shown already.
    void showSettingsWindow();
    // Ends the program as a close that is not cancelled: icon removed, settings saved,
    // start flag written, a running scan stopped, then the event loop quits. Exit, SIGTERM,
    // SIGINT, SIGHUP and the session manager end the program this way.
    void endProgram();

    // Why the window is to close. Only a close from the close box (or the window menu's
    // Close) is cancelled; every other close ends the program.
    enum class UnloadMode { CloseBox = 0, Program = 1 };
    // Handles a request to close the window and answers whether it was cancelled. The close
    // box saves the settings, writes the start flag and starts monitoring again.
    bool QueryUnload(UnloadMode mode);

    // The controls, by the names the program has always given them.
    QLabel* Label2;
    QLineEdit* Text2;  // the monitored directory
    QLabel* Label6;
    QLineEdit* Text6;  // the sub-directories to skip, separated by ";"
    QLabel* Label3;
    QLineEdit* Text3;  // hours, two digits
    QScrollBar* VScroll1;
    QLabel* Label4;
    QLineEdit* Text4;  // minutes, two digits
    QScrollBar* VScroll2;
    QLabel* Label5;
    QLabel* Label7;  // the version
    QGroupBox* Frame1;
    QLabel* Label1;
    QLineEdit* Text5;  // the mail recipients, separated by ";"
    QCheckBox* Check1;
    QTimer* Timer1;  // the polling tick, once a second while monitoring is on
    QString Text1;   // the name filter: only names holding it are tracked

    QPushButton* Command3;  // "Mail Server...", beside Check1: the mail server dialog
    QPushButton* Command4;  // "...", beside Text2: choose the directory
    QPushButton* Command5;  // "...", beside Text6: add a sub-directory to skip
    // Under Frame1: start at login (its truth is the desktop's autostart entry), the precise
    // report (saved as Reporting/Precise), where the report is, and a button that opens it.
    QCheckBox* Check2;
    QCheckBox* Check3;
    QLabel* Label8;
    QPushButton* Command6;

    // Set by the start of monitoring.
    std::string ParentDir;                                // the monitored root, trimmed
    std::int32_t PollSeconds = 0;                         // the polling period
    std::chrono::system_clock::time_point LastCheckTime;  // when the period began, to show
    PollingPeriod pollingPeriod;                          // the same, to measure it

    // The mail component, from start-up to the end of the program.
    std::unique_ptr<SendMail> poSendMail;

    MonitorRunner& monitorRunner() { return *runner_; }
    Module1& module1() { return *tray_; }
    bool inTrayMode() const;
    bool hasEnded() const { return ended_; }
    // How the last start's baseline came about; empty until one has ended.
    const std::optional<BaselineOutcome>& lastBaseline() const { return lastBaseline_; }
    // How the last comparison cycle ended; empty until one has.
    const std::optional<CycleOutcome::Result>& lastCycle() const { return lastCycle_; }
    ReportFile& reportFile() { return *report_; }
    // The report file "TWReport.txt" in the data folder.
    std::string reportPath() const;
    // The start flag file "TWini.txt".
    const std::string& startFlagPath() const { return startFlagPath_; }

  signals:
    // A start's baseline load or scan has ended (or was stopped).
    void baselineFinished();
    // The program is ending; the event loop quits next (once a mail under way is through,
    // or kept for the next start).
    void ending();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    enum class Asking { User, Nobody };

    bool takeDataFolder();
    // In form1_controls.cpp: the controls, their keyboard order and the Browse dialogs.
    void buildControls();
    void buildDirectoryRows();
    void buildPeriodRow();
    void buildMailFrame();
    void buildLowerBand();
    void setUpKeyboard();
    void showReportPath();
    // Text3 and Text4 show the period's hours and minutes with two digits.
    void showPeriod();
    void fitFont();
    void chooseFolder(const QString& title, const QString& from,
                      std::function<void(const QString&)> chosen);
    void loadSettings();
    // The settings as the controls show them.
    UserSettings shownSettings() const;
    void saveSettings(Asking asking);
    void saveStartAtLogin(Asking asking);
    bool writeStartFlag(Asking asking);
    bool startFlagAllows();
    void startBaseline(const MonitorInputs& inputs);
    void cycleFinished(const CycleOutcome& outcome);
    void tellLastCheck(const CycleOutcome& outcome);
    // What became of a notification mail (`kept`: one an earlier run kept in the outbox), told
    // in a tray message unless it went as it should.
    void mailDone(const MailResult& result, bool kept);
    // A problem met while monitoring, as a message of the tray icon (it is on standard
    // error already).
    void tellUser(const QString& title, const QString& text);
    void tellDistrust(const BaselineOutcome& baseline);
    void reportNotOpened(const QString& reason);
    void inform(const QString& text);
    void warn(Asking asking, const QString& text);

    std::string programFolder_;
    std::string startFlagPath_;
    const Clock& clock_;
    SettingsStore store_;
    std::unique_ptr<MonitorRunner> runner_;
    std::unique_ptr<Module1> tray_;
    std::unique_ptr<EndSignals> endSignals_;
    std::unique_ptr<ReportFile> report_;
    std::unique_ptr<ChangesWindow> changes_;
    ReportOpener* opener_;
    // Held from the first time the window gets it to the end of the program: the window's
    // report keeps held blocks in memory, which no other monitor may write meanwhile.
    std::optional<DataFolderLock> dataFolderLock_;
    QString dataFolderRefusal_;   // why the lock could not be taken, for the start's message
    SecondStarts* secondStarts_;  // listens while the window holds the lock
    std::optional<BaselineOutcome> lastBaseline_;
    std::optional<CycleOutcome::Result> lastCycle_;
    QString heldBackReason_;  // of the last cycle held back, to tell it only once
    bool ended_ = false;
};

}  // namespace tw
