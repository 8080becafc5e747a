#pragma once

#include <QString>
#include <optional>

namespace tw {

// Start at login, as freedesktop.org desktops do it (XDG autostart): the entry
// $XDG_CONFIG_HOME/autostart/treewarden.desktop (default ~/.config/autostart/) starts the
// program at login while it exists. The entry itself is the setting's truth.
QString autostartEntryPath();
bool autostartEntryExists();

// `argument` as an Exec key holds it: quoted, with ", `, $ and \ escaped inside the quotes,
// % doubled (it opens field codes) and then backslashes and control characters written as
// the escapes of a desktop entry's string values.
QString execArgument(const QString& argument);

// Writes the entry for `program` (replacing one there), or removes it; the problem in plain
// words when that failed.
std::optional<QString> writeAutostartEntry(const QString& program);
std::optional<QString> removeAutostartEntry();

}  // namespace tw
