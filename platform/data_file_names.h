#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tw {

// The data files the programs keep in the data folder, all in one table: the part of the
// program that writes each one names it from here.

// The baseline between runs (monitor/by_name/snapshot.h).
inline constexpr std::string_view kSnapshotFileName = "TWFilesSnapshot.txt";
// Beside the snapshot and committed with it: the folders its scan could not read, so that a
// folder that stays unreadable holds back one cycle only, also across runs.
inline constexpr std::string_view kUnreadableFoldersFileName = ".TWUnreadableFolders";
// Beside the snapshot and committed with it while every file is tracked: which names the
// snapshot holds. A snapshot without it holds those of the name filter, as every version
// before the choice wrote it (monitor/by_name/snapshot.h).
inline constexpr std::string_view kTrackedNamesFileName = ".TWTrackedNames";
// The precise baseline, beside the snapshot file and hidden: the paths and lstat facts of
// every tracked file (monitor/precise/precise_snapshot.h).
inline constexpr std::string_view kPreciseSnapshotFileName = ".TWPreciseSnapshot";
// The hidden record that makes the writes of one cycle one step (platform/commit.h).
inline constexpr std::string_view kCommitRecordName = ".TWCommit";
// The report (notify/report_file.h), and the blocks held for it while it cannot be written:
// hidden, so that a scan of a tree holding the data folder never tracks them.
inline constexpr std::string_view kReportFileName = "TWReport.txt";
inline constexpr std::string_view kHeldReportFileName = ".TWReport.txt.held";
// Mails not through when the program ended (notify/outbox.h).
inline constexpr std::string_view kOutboxFileName = ".TWMail.outbox";
// The mail of the last cycle with changes, written with that cycle's commit and taken into the
// outbox once it is finished (notify/outbox.h).
inline constexpr std::string_view kDueMailFileName = ".TWMail.due";
// The lines of the last cycle with changes, from its commit until treewarden-cli has printed
// them (monitor/cycle/unprinted_lines.h).
inline constexpr std::string_view kUnprintedLinesFileName = ".TWLines.unprinted";
// The start flag file of the window: monitoring starts only while its first line, trimmed of
// blanks, is "1". treewarden-cli neither reads nor writes it (ui/start_flag.h).
inline constexpr std::string_view kStartFlagFileName = "TWini.txt";

// The name of every data file above, hidden records included: what an older version left
// beside its executable, and nothing else, moves into the data folder.
std::span<const std::string> dataFileNames();

}  // namespace tw
