#pragma once

namespace tw {

// True when the descriptor is the journal's own stream, as systemd connects a unit's output:
// it names that stream's device and inode in $JOURNAL_STREAM ("dev:ino").
bool isJournalStream(int descriptor);

}  // namespace tw
