#pragma once

#include <optional>
#include <string>

#include "monitor/change_record.h"

namespace tw::cli {

// The MESSAGE_ID of every change entry, for `journalctl MESSAGE_ID=...`.
inline constexpr const char* kChangeMessageId = "a637fb927a504cebb507b7a3adc6e217";

// True when standard output is the journal's own stream, as systemd connects a unit's output
// (it names that stream's device and inode in $JOURNAL_STREAM).
bool outputIsJournal();

// Why the journal cannot take entries (no journald listens), or nothing. Asked once for a
// cycle's changes rather than for each of them.
std::optional<std::string> journalMissing();

// One change as a structured journal entry, through libsystemd: MESSAGE is its notification
// line, and TREEWARDEN_ACTION, _PATH, _FROM (moves and copies), _FOLDER, _NAME, _EXTENSION,
// _DIRECTORY, _PERIOD_FROM, _PERIOD_TO and, for permission changes, _OLD_MODE and _NEW_MODE
// hold its parts, bytes as they are. Why it could not be sent, or nothing.
std::optional<std::string> sendToJournal(const ChangeRecord& record);

}  // namespace tw::cli
