#include "ui/module1.h"

#include <QAction>
#include <QWidget>

namespace tw {

Module1::Module1(QWidget& window, QIcon icon, QObject* parent)
    : QObject(parent),
      TrayHwnd(&window),
      mnuOpenReport(mnuTrayOptions.addAction(QStringLiteral("Open &Report"))),
      mnuRecentChanges(mnuTrayOptions.addAction(QStringLiteral("Recent &Changes"))),
      mnuCheckNow(mnuTrayOptions.addAction(QStringLiteral("Check &Now"))),
      mnuPause(mnuTrayOptions.addAction(QStringLiteral("&Pause Monitoring"))),
      mnuSettings(mnuTrayOptions.addAction(QStringLiteral("&Settings"))),
      mnuSeparator1(mnuTrayOptions.addSeparator()),
      mnuExit(mnuTrayOptions.addAction(QStringLiteral("E&xit"))),
      icon_(std::move(icon)) {
    mnuTrayOptions.setObjectName(QStringLiteral("mnuTrayOptions"));
    mnuTrayOptions.setTitle(QStringLiteral("Tray&Options"));
    mnuOpenReport->setObjectName(QStringLiteral("mnuOpenReport"));
    mnuRecentChanges->setObjectName(QStringLiteral("mnuRecentChanges"));
    mnuCheckNow->setObjectName(QStringLiteral("mnuCheckNow"));
    mnuPause->setObjectName(QStringLiteral("mnuPause"));
    mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    mnuSeparator1->setObjectName(QStringLiteral("mnuSeparator1"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    watch_.setInterval(1000);
    connect(&watch_, &QTimer::timeout, this, &Module1::placeWindow);
}

Module1::~Module1() = default;

void Module1::enter() {
    if (active()) {
        return;
    }
    TrayIconData = std::make_unique<QSystemTrayIcon>(markedIcon(icon_, marks_));
    TrayIconData->setObjectName(QStringLiteral("TrayIconData"));
    TrayIconData->setToolTip(toolTip());
    // The menu opens on a right click only; a left or double click does nothing, so
    // activated() is not connected.
    TrayIconData->setContextMenu(&mnuTrayOptions);
    connect(TrayIconData.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (clickShowsChanges_) {
            emit changesMessageClicked();
        }
    });
    TrayIconData->show();
    placeWindow();
    watch_.start();
}

void Module1::leave() {
    watch_.stop();
    mnuTrayOptions.hide();
    TrayIconData.reset();
}

void Module1::showMessage(const TrayMessage& message) {
    clickShowsChanges_ = message.opensChanges;
    emit messageShown(message.title, message.text);
    if (active() && QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIconData->showMessage(
            message.title, message.text,
            message.warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    }
}

void Module1::setTipLine(TipLine line, const QString& text) {
    if (text.isEmpty()) {
        tipLines_.erase(line);
    } else {
        tipLines_[line] = text;
    }
    if (active()) {
        TrayIconData->setToolTip(toolTip());
    }
}

QString Module1::toolTip() const {
    QString tip = TrayTip;
    for (const auto& [line, text] : tipLines_) {
        tip += u'\n' + text;
    }
    return tip;
}

void Module1::setMarks(IconMarks marks) {
    if (marks == marks_) {
        return;
    }
    marks_ = marks;
    if (active()) {
        TrayIconData->setIcon(markedIcon(icon_, marks_));
    }
}

void Module1::showPaused(bool paused) {
    mnuPause->setText(paused ? QStringLiteral("&Resume Monitoring")
                             : QStringLiteral("&Pause Monitoring"));
}

void Module1::placeWindow() {
    if (!active()) {
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!TrayHwnd->isHidden()) {
            TrayHwnd->hide();
        }
    } else if (TrayHwnd->isHidden() || !TrayHwnd->isMinimized()) {
        TrayHwnd->showMinimized();
    }
}

}  // namespace tw
