#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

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
    // A balloon message of the icon, for a problem met while monitoring; without an icon
    // that a notification area shows, the problem is only on standard error.
    void showMessage(const QString& title, const QString& text);
    // The message after a cycle with changes ("3 changes in /home/me/Data"); a click on it
    // is changesMessageClicked().
    void showChanges(const QString& text);
    // A problem whose answer is a look at the recent changes: a click on it is
    // changesMessageClicked() too.
    void showMessageOfferingChanges(const QString& title, const QString& text);
    // The tip's second line, about the last check; the tip itself stays its first line.
    void setLastCheck(const QString& line);
    // The tip's line after it, of how much of the files' contents is known; empty: none.
    void setContentKnown(const QString& line);
    QString toolTip() const;

    QWidget* const TrayHwnd;  // the window that the icon stands in for
    const QString TrayTip = QStringLiteral("Treewarden. RightClick: menu");

    // The tray menu; a right click on the icon opens it. Its items are connected by the
    // window, which owns what they do. Open Report and Recent Changes stand above the items
    // it always had.
    QMenu mnuTrayOptions;
    QAction* const mnuOpenReport;
    QAction* const mnuRecentChanges;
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
    void show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
              bool clickShowsChanges);

    QIcon icon_;
    QString lastCheck_;
    QString contentKnown_;
    bool clickShowsChanges_ = false;  // a click on the last message opens the Changes window
    QTimer watch_;                    // follows the notification area while in tray mode
};

}  // namespace tw
