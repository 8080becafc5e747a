#include "ui/module1.h"

#include <QAction>
#include <QWidget>

namespace tw {

Module1::Module1(QWidget& window, QIcon icon, QObject* parent)
    : QObject(parent),
      TrayHwnd(&window),
      mnuOpenReport(mnuTrayOptions.addAction(QStringLiteral("Open &Report"))),
      mnuRecentChanges(mnuTrayOptions.addAction(QStringLiteral("Recent &Changes"))),
      mnuSettings(mnuTrayOptions.addAction(QStringLiteral("&Settings"))),
      mnuSeparator1(mnuTrayOptions.addSeparator()),
      mnuExit(mnuTrayOptions.addAction(QStringLiteral("E&xit"))),
      icon_(std::move(icon)) {
    mnuTrayOptions.setObjectName(QStringLiteral("mnuTrayOptions"));
    mnuTrayOptions.setTitle(QStringLiteral("Tray&Options"));
    mnuOpenReport->setObjectName(QStringLiteral("mnuOpenReport"));
    mnuRecentChanges->setObjectName(QStringLiteral("mnuRecentChanges"));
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
    TrayIconData = std::make_unique<QSystemTrayIcon>(icon_);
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

void Module1::showMessage(const QString& title, const QString& text) {
    show(title, text, QSystemTrayIcon::Warning, false);
}

void Module1::showChanges(const QString& text) {
    show(QStringLiteral("Treewarden"), text, QSystemTrayIcon::Information, true);
}

void Module1::showMessageOfferingChanges(const QString& title, const QString& text) {
    show(title, text, QSystemTrayIcon::Warning, true);
}

void Module1::show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                   bool clickShowsChanges) {
    clickShowsChanges_ = clickShowsChanges;
    emit messageShown(title, text);
    if (active() && QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIconData->showMessage(title, text, icon);
    }
}

void Module1::setLastCheck(const QString& line) {
    lastCheck_ = line;
    // Outside tray mode the line is just kept; enter() puts it into the new icon's tip.
    if (active()) {
        TrayIconData->setToolTip(toolTip());
    }
}

void Module1::setContentKnown(const QString& line) {
    if (line == contentKnown_) {
        return;
    }
    contentKnown_ = line;
    if (active()) {
        TrayIconData->setToolTip(toolTip());
    }
}

QString Module1::toolTip() const {
    QString tip = TrayTip;
    for (const QString* line : {&lastCheck_, &contentKnown_}) {
        if (!line->isEmpty()) {
            tip += u'\n' + *line;
        }
    }
    return tip;
}

// Safe to repeat: each branch acts only when the window is not yet in the wanted state. If the
// area vanishes, a hidden window comes back minimised; once it returns, the next tick hides it.
// Without an area, a window restored during tray mode is minimised again within about a second, so
// leave() has to come first.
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
