#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tw::test {

// The desktop's opener as the program finds it, xdg-open on the PATH, standing in for the
// desktop while it lives: it notes each URL it is asked to open and ends with `status`
// (3 is xdg-open's "no application for it").
class DesktopOpener {
  public:
    explicit DesktopOpener(int status = 0) : path_(qgetenv("PATH")) {
        QFile script(folder_.filePath(QStringLiteral("xdg-open")));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >>'%1'\nexit %2\n")
                         .arg(folder_.filePath(QStringLiteral("opened")))
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder_.path()) + ':' + path_);
    }
    ~DesktopOpener() { qputenv("PATH", path_); }
    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;

    // What it was asked to open, in turn.
    QStringList urls() const {
        QFile opened(folder_.filePath(QStringLiteral("opened")));
        if (!opened.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(opened.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

  private:
    QByteArray path_;
    QTemporaryDir folder_;
};

}  // namespace tw::test
