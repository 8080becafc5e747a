/*
 * Writes, finds and removes the desktop entry that starts the program at login. For the Exec key
 * the program's path is first quoted as an argument and then escaped as a string value; TryExec
 * needs only the second step. The functions that change the entry return nothing on success and a
 * message for the user on failure.
 */
#include "ui/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tw {
namespace {

// The escapes of a desktop entry's string values.
QString stringValue(const QString& text) {
    // A single pass over the input means that a backslash added here is not escaped a second time.
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                escaped += QStringLiteral("\\\\");
                break;
            case u'\n':
                escaped += QStringLiteral("\\n");
                break;
            case u'\t':
                escaped += QStringLiteral("\\t");
                break;
            case u'\r':
                escaped += QStringLiteral("\\r");
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The entry that starts `program` (an absolute path) at login.
QString autostartEntryText(const QString& program) {
    // Both values go into one arg() call, which replaces in a single pass; chained calls would
    // also replace a "%2" that came in with the path.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Treewarden\n"
               "Comment=Watch a directory tree and report deleted, added, moved and copied "
               "files\n"
               "Exec=%1\n"
               "TryExec=%2\n"
               "Icon=treewarden\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program), stringValue(program));
}

}  // namespace

QString autostartEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/treewarden.desktop");
}

bool autostartEntryExists() {
    return QFileInfo::exists(autostartEntryPath());
}

QString execArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            // stringValue() doubles this backslash again: a $ in the path ends up as \\$ in the
            // file, and a single backslash as four.
            quoted += u'\\';
        }
        quoted += c;
        if (c == u'%') {
            quoted += u'%';
        }
    }
    quoted += u'"';
    return stringValue(quoted);
}

std::optional<QString> writeAutostartEntry(const QString& program) {
    const QString path = autostartEntryPath();
    const QByteArray text = autostartEntryText(program).toUtf8();
    QFile current(path);
    // An entry that already holds these bytes is left untouched; one that is missing or cannot be
    // read falls through to the write.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text) {
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return QStringLiteral("The folder %1 could not be made.").arg(QFileInfo(path).path());
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the earlier entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

std::optional<QString> removeAutostartEntry() {
    QFile file(autostartEntryPath());
    // An entry that is already gone counts as removed.
    if (!file.exists() || file.remove()) {
        return std::nullopt;
    }
    return QStringLiteral("%1 could not be removed: %2").arg(file.fileName(), file.errorString());
}

}  // namespace tw
