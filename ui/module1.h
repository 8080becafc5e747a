#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>

#include "ui/icon_marks.h"
#include "ui/tray_message.h"

class QAction;
class QWidget;

namespace tw {

// Tray mode: while monitoring runs, an icon in the notification area with its tip and its
// menu stands in for the window. The window is hidden only while a notification area can
// show the icon; without one it is minimised instead, so that Settings (restoring it) and
// Exit (closing it) stay within reach, and a notification area that comes up late, or goes
// away, is noticed within a second.
class Module1 : public QObject {
    Q_OBJECT
  public:
    // The lines of the tip below its first, in the order they are shown. A part with more to
    // say gets a value here and sets its line.
    enum class TipLine {
        Directory,     // "Watching /home/me/Data"
        Activity,      // what a check under way is doing
        LastCheck,     // when the last check ran and what it found
        ContentKnown,  // how much of the files' contents the precise report knows
        NextCheck,     // when the next one runs, or that monitoring is paused
        Trouble,       // what went wrong at the last check, while it stands
    };

    Module1(QWidget& window, QIcon icon, QObject* parent = nullptr);
    ~Module1() override;
    Module1(const Module1&) = delete;
    Module1& operator=(const Module1&) = delete;

    // Adds the icon and puts the window out of the way.
    void enter();
    // Removes the icon; the window is left as it is.
    void leave();
    bool active() const { return TrayIconData != nullptr; }
    // The window is hidden behind an icon that a notification area shows (rather than
    // minimised for want of one).
    bool windowHidden() const { return active() && TrayHwnd->isHidden(); }
    // A balloon message of the icon; without an icon that a notification area shows, what it
    // tells of a problem is only on standard error. A click on a message that opens the
    // Changes window is changesMessageClicked().
    void showMessage(const TrayMessage& message);
    // A line of the tip; an empty text takes the line away. The tip's first line is always
    // TrayTip. Lines stay while the icon comes and goes.
    void setTipLine(TipLine line, const QString& text);
    QString toolTip() const;
    // The marks drawn over the icon.
    void setMarks(IconMarks marks);
    IconMarks marks() const { return marks_; }
    // The menu offers to resume monitoring while it is paused, else to pause it.
    void showPaused(bool paused);

    QWidget* const TrayHwnd;  // the window that the icon stands in for
    const QString TrayTip = QStringLiteral("Treewarden. RightClick: menu");

    // The tray menu; a right click on the icon opens it. Its items are connected by the
    // window, which owns what they do. Open Report, Recent Changes, Check Now and Pause stand
    // above the items it always had.
    QMenu mnuTrayOptions;
    QAction* const mnuOpenReport;
    QAction* const mnuRecentChanges;
    QAction* const mnuCheckNow;
    QAction* const mnuPause;
    QAction* const mnuSettings;
    QAction* const mnuSeparator1;
    QAction* const mnuExit;

    // The icon itself, from entering to leaving tray mode.
    std::unique_ptr<QSystemTrayIcon> TrayIconData;

  signals:
    // A message was asked for, whether or not a notification area shows it.
    void messageShown(const QString& title, const QString& text);
    void changesMessageClicked();

  private:
    void placeWindow();

    QIcon icon_;
    IconMarks marks_;
    std::map<TipLine, QString> tipLines_;
    bool clickShowsChanges_ = false;  // a click on the last message opens the Changes window
    QTimer watch_;                    // follows the notification area while in tray mode
};

}  // namespace tw
