#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/io_error.h"
#include "platform/own_folder.h"

namespace tw {
namespace {

QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("a device");
}

// The file could not be opened or read: the system's words for `errorNumber`.
QString unreadable(const QString& path, int errorNumber) {
    return QStringLiteral("The settings file %1 cannot be read: %2.")
        .arg(path, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

}  // namespace

SettingsFileText readSettingsFile(const QString& path, Owners owners) {
    SettingsFileText text;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise, before fstat could tell.
    const FileDescriptor file(retryOnInterrupt(
        [&] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (!file.valid()) {
        // Missing, or a folder above it missing or a file: no settings yet, and saving says
        // why it cannot.
        if (errno != ENOENT && errno != ENOTDIR) {
            text.problem = unreadable(path, errno);
        }
        return text;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        text.problem = unreadable(path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        text.problem = QStringLiteral(
                           "The settings file %1 is %2, not a regular file, so the settings "
                           "cannot be read from it. Remove it (the settings then start empty) "
                           "or put the settings file in its place.")
                           .arg(path, kindOf(info.st_mode));
    } else if (const std::string refusal = ownershipRefusal(
                   info, name.toStdString(), "The settings file", ::geteuid(), owners);
               !refusal.empty()) {
        text.problem = QString::fromStdString(refusal);
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got =
                retryOnInterrupt([&] { return ::read(file.get(), buffer, sizeof buffer); });
            if (got <= 0) {
                if (got < 0) {
                    text.problem = unreadable(path, errno);
                }
                break;
            }
            text.bytes.append(buffer, got);
        }
    }
    if (!text.problem.isEmpty()) {
        text.bytes.clear();
    }
    return text;
}

QHash<QString, QString> handWrittenValues(const QByteArray& ini, const QSet<QString>& words) {
    QHash<QString, QString> values;
    QString group;
    for (const QByteArray& raw : ini.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            group = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString path =
            group.isEmpty() || group == QStringLiteral("General") ? key : group + u'/' + key;
        const QString value = line.mid(equals + 1).trimmed();
        const bool misread = !value.startsWith(u'"') && !value.startsWith(u'@') &&
                             (value.contains(u';') || value.contains(u','));
        if (misread && !words.contains(path)) {
            values.insert(path, value);
        } else {
            values.remove(path);  // a later line of the key is the one that counts
        }
    }
    return values;
}

}  // namespace tw
