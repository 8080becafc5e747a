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
#include "monitor/cycle/polling_period.h"
#include "monitor/cycle/report_mode.h"
#include "monitor/monitor_inputs.h"
#include "monitor/scan/file_system.h"
#include "monitor/scan/tree_scan.h"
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
class CycleMessages;
class EndSignals;
class Module1;
class MonitorRunner;
class ProgramSession;
class ReportOpener;
class SecondStarts;
struct CycleWords;

// The settings window: the settings in its controls, the polling timer, tray mode, second
// starts and message boxes. What it monitors and reports is the program session's (on the
// monitor's thread, see MonitorRunner). It is shown while monitoring is off; a successful
// start of monitoring puts it into tray mode.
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

    // The start-up: the mail component made, the data folder taken and the report prepared,
    // the start flag file created when missing, the settings loaded into the controls, the
    // start of monitoring, and the window shown unless that entered tray mode. A settings
    // file that cannot be read (a FIFO in its place) is told, and the program ends with
    // status 1.
    void startUp();

    // The start of monitoring: checks the settings and shows the message of the first
    // check that fails, then that no other monitor uses the data folder; the start flag file
    // may hold it back silently. Otherwise the period
    // starts, Timer1 runs, the baseline is loaded or built on the monitor's thread and the
    // window goes into tray mode.
    void Command1();
    // Enters tray mode.
    void Command2();
    // Opens the report file with the desktop's application for it; when that fails, says so
    // and offers the Changes window instead.
    void openReport();
    // The polling tick: once a whole period has passed, a comparison cycle runs on the
    // monitor's thread, unless one (or a baseline load) still runs.
    void Timer1Timer();
    // Check Now on the tray menu: a comparison cycle at once, which begins a new period as a
    // timed one does; nothing while a cycle (or a baseline load) runs.
    void checkNow();
    // Pause and Resume on the tray menu: no timed cycles while paused, also after a restart
    // (the setting Monitoring/Paused). Resumed, the period goes on from the last check, so a
    // period that ended meanwhile runs at the next tick.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The tray menu: Settings leaves tray mode and shows the window with monitoring off;
    // Exit ends the program.
    void mnuSettingsClick();
    void mnuExitClick();
    // Ends the program as a close that is not cancelled: icon removed, settings saved,
    // start flag written, a running scan stopped, the mail ended; then ended(). Exit,
    // SIGTERM, SIGINT, SIGHUP and the session manager end the program this way.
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

    // Set by the start of monitoring.
    std::string ParentDir;                                // the monitored root, trimmed
    std::int32_t PollSeconds = 0;                         // the polling period
    std::chrono::system_clock::time_point LastCheckTime;  // when the period began, to show

    bool inTrayMode() const;
    bool hasEnded() const { return ended_; }
    // How the last start's baseline came about; empty until one has ended.
    const std::optional<BaselineOutcome>& lastBaseline() const { return lastBaseline_; }
    // How the last comparison cycle ended; empty until one has.
    const std::optional<CycleOutcome::Result>& lastCycle() const { return lastCycle_; }

  signals:
    // A start's baseline load or scan has ended (or was stopped).
    void baselineFinished();
    // The program is ending: the window is gone, the mail has a few seconds more.
    void ending();
    // The program has ended: the mail is through, or kept for the next start. The event loop
    // is to quit.
    void ended();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    enum class Asking { User, Nobody };

    ProgramSession& session();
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
    // The "..." buttons: a folder chosen in a dialog becomes the directory, or is added to
    // the sub-directories to skip after a ";".
    void chooseDirectory();
    void addSkipFolder();
    void chooseFolder(const QString& title, const QString& from,
                      std::function<void(const QString&)> chosen);
    // Opens the mail server dialog; after its OK the mail component uses the new settings.
    void showMailServerDialog();
    // Shows the Changes window, made at the first call.
    void showRecentChanges();
    // Ctrl+Q and Escape while the window is shown: asks whether to quit without monitoring,
    // and ends the program as Exit does when the answer is yes.
    void askToQuit();
    // What a second start of the program asks for: the settings window, through Settings
    // while monitoring, raised when it is shown already.
    void showSettingsWindow();
    void loadSettings();
    // The settings as the controls show them.
    UserSettings shownSettings() const;
    void saveSettings(Asking asking);
    // Writes the settings file, and says so when it cannot.
    void saveStore(Asking asking);
    void saveStartAtLogin(Asking asking);
    bool writeStartFlag(Asking asking);
    bool startFlagAllows();
    void startBaseline(const MonitorInputs& inputs);
    // A comparison cycle on the monitor's thread; its period begins now.
    void startCycle(PeriodClock::time_point now);
    void cycleFinished(const CycleOutcome& outcome);
    void tellLastCheck(const CycleWords& words);
    // The tip names the directory that monitoring starts on; the results of another one
    // before it go.
    void showDirectory();
    // A job on the monitor's thread has begun (or all have ended): the icon's busy mark, the
    // tip's words on what it does, and Check Now, which waits for it.
    void showWorking(bool working);
    void showActivity();
    void showNextCheck();
    void showTrouble();
    // In between cycles, while monitoring: the precise report reads the contents it does
    // not know yet on the monitor's thread, at the idle I/O class, until a cycle comes due.
    void fillContents();
    void contentsFilled(const FillOutcome& outcome);
    // The tip's line of how much of the contents is known.
    void tellContentKnown();
    void reportNotOpened(const QString& reason);
    // The report file "TWReport.txt" in the data folder.
    std::string reportPath() const;
    void inform(const QString& text);
    void warn(Asking asking, const QString& text);

    // The controls beside those the program always had: "..." beside Text2 and Text6,
    // "Mail Server..." beside Check1, and under Frame1 start at login (its truth is the
    // desktop's autostart entry), the precise report (saved as Reporting/Precise), every file
    // tracked (Reporting/EveryFile), where the report is, and a button that opens it.
    QPushButton* chooseDirectoryButton_;
    QPushButton* addSkipFolderButton_;
    QPushButton* mailServerButton_;
    QCheckBox* startAtLogin_;
    QCheckBox* preciseReport_;
    QCheckBox* everyFile_;
    QLabel* reportPathLabel_;
    QPushButton* openReportButton_;

    std::string programFolder_;
    std::string startFlagPath_;
    const Clock& clock_;
    PollingPeriod pollingPeriod_;  // the period of LastCheckTime, measured
    SettingsStore store_;
    ScanProgress scanProgress_;  // of the scan under way, counted on the monitor's thread
    // Owns the program session; first to go, so that no result of the monitor arrives at a
    // half-destroyed window.
    std::unique_ptr<MonitorRunner> runner_;
    Module1* tray_;
    std::unique_ptr<EndSignals> endSignals_;
    std::unique_ptr<ChangesWindow> changes_;
    CycleMessages* messages_;
    QTimer* activityTimer_;  // the tip follows a scan's progress while a job runs
    ReportOpener* opener_;
    QString dataFolderRefusal_;   // why the lock could not be taken, for the start's message
    SecondStarts* secondStarts_;  // listens while the window holds the lock
    std::optional<BaselineOutcome> lastBaseline_;
    std::optional<CycleOutcome::Result> lastCycle_;
    std::string watchedDir_;  // the directory of the last start of monitoring
    bool paused_ = false;
    // Monitoring started in this run, with settings that passed every check: only then does
    // Start at login write its entry, so that quitting a first start that was never set up
    // leaves none behind.
    bool monitoringStarted_ = false;
    bool filling_ = false;  // the job on the monitor's thread reads contents, and may be stopped
    bool ended_ = false;
};

}  // namespace tw
