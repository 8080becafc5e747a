#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "platform/own_folder.h"

namespace tw {

// The settings file as its bytes, read without ever waiting: only a regular file (or a link
// to one) is read, and only one of this user's (or as `owners` says) that others may not
// write in. A FIFO, a
// folder, a device, a file that is another's or open to writing by others, or a file that
// cannot be opened gives a problem in plain words instead; a missing file (or folder above
// it) reads as empty.
struct SettingsFileText {
    QByteArray bytes;
    QString problem;  // empty when the file could be used
};
SettingsFileText readSettingsFile(const QString& path, Owners owners = Owners::User);

// The values of a hand-written INI file that the INI format would read otherwise than they
// were meant: an unquoted value holding ";" (which it takes for the start of a comment, so
// "ToList=a@x;b@y" would mail only a@x) or "," (which makes it a list, read as nothing).
// Each is the whole text after "=", without the blanks around it, keyed "Group/Key". The
// file as the programs write it quotes such values, so it gives none. Keys named in `words`
// are left out: a comment after a number or a flag means what the INI format takes it for.
QHash<QString, QString> handWrittenValues(const QByteArray& ini, const QSet<QString>& words);

}  // namespace tw
