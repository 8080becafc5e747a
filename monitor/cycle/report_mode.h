#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/entry_list.h"
#include "monitor/by_name/snapshot.h"
#include "monitor/change_record.h"
#include "monitor/scan/file_system.h"
#include "monitor/scan/scan_share.h"
#include "platform/clock.h"
#include "platform/commit.h"
#include "platform/digest_pool.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

class ByNameMode;

// How a mode that knows files by their bytes (the precise report) reads them, as the user
// asked.
struct ContentChecks {
    bool verify = false;      // every file's bytes read again this cycle (check --verify)
    unsigned verifyDays = 0;  // and at the first cycle after so many days; 0: never
    DigestProgress* progress = nullptr;  // counts the reading, for a progress line; null: no one
};

// How much of the tracked files' contents a mode knows, for the tray tip and watch's progress.
struct ContentShare {
    std::uint64_t known = 0;
    std::uint64_t files = 0;  // that have contents to know: regular files and links
};

// What a mode's work in between two cycles came to.
struct FillOutcome {
    std::uint64_t filled = 0;  // files whose contents became known
    bool stopped = false;      // the monitor's stop ended it before it was through
    IoResult writeError;       // what it found could not be kept
};

// What a mode's work in between cycles works with.
struct FillContext {
    FileSystem& fileSystem;    // the way to the tree
    std::string_view root;     // ParentDir
    std::stop_token stop;      // ends it between two reads
    bool idleIo;               // at the idle I/O class, for the window and watch
    DigestProgress* progress;  // counts the reading, for a progress line; null: no one
};

// What a mode's classification works with: where it puts the changes it finds, what they are
// dated and placed with, and the tree to read files from.
struct ClassifyContext {
    SpooledLines& List3;              // notification lines
    SpooledLines& List4;              // report rows
    std::string_view periodFrom;      // PeriodFrom: when the baseline was taken
    std::string_view parentPathText;  // the directory as typed; rows hold it trimmed
    const Clock& clock;               // Period To: the time each row is built
    ChangeObserver* observer;         // given every change as a record too, unless null
    FileSystem& fileSystem;           // the way to the tree
    std::string_view root;            // ParentDir: where the files are, to be read
    std::stop_token stop;             // ends a long classification early
    ContentChecks content;            // how files are read for their bytes
};

// What a mode writes its part of the new baseline with.
struct SnapshotStage {
    std::string_view directory;                         // line 1 of the snapshot
    std::string_view takenAt;                           // line 2: when the scan was taken
    const std::vector<std::string>& unreadableFolders;  // kept with the snapshot
    bool everyFile;                                     // it holds every file, not the filter's
};

// One way of reporting changes. A mode owns its baseline, takes its share of every scan,
// classifies the scan against its baseline, and has its part in the commit that makes the
// scan the new baseline; the comparison cycle (Monitor::CompareLists) drives it and knows
// no mode. Every mode keeps the snapshot file as the report by name writes it, so that a
// switch to that report loses nothing. The modes there are, and how each is made, are in
// report_modes.h.
//
// Lists are named by the `ListNo` of ScanDirectoryTree: 1 the baseline being taken at a
// start, 2 the current scan of a cycle.
class ReportMode {
  public:
    virtual ~ReportMode() = default;

    // PopulateList1: the baseline goes, and the mode says which part of the snapshot file at
    // `snapshotPath` (that names `directory`) it reads back; loadEntries() then takes the
    // entries read, none when only the header was.
    virtual SnapshotPart beginLoad(const std::string& snapshotPath, std::string_view directory) = 0;
    virtual void loadEntries(EntryList&& entries) = 0;

    // The share this mode takes of the next scan; keepScan() then adds what it took to the
    // baseline (ListNo 1) or to the current scan (2), keeping what was there.
    virtual ScanShare& scanShare() = 0;
    virtual void keepScan(int ListNo) = 0;
    // The current scan goes: at the start of a cycle, and when a cycle is held back.
    virtual void dropScan() = 0;
    // The files of folders that stay unreadable keep their baseline in the current scan.
    // `root` is ParentDir; the folders are full paths.
    virtual void keepUnreadable(const std::vector<IoError>& folders, const std::string& root) = 0;

    // The changes from the baseline to the current scan, into `out`. What the user should
    // know of the way they were found beyond the changes themselves (that the mode reported
    // by name once), or "".
    virtual std::string classify(const ClassifyContext& out) = 0;

    // The commit. The old baseline is done with: the mode may let it go before the new one
    // is written, unless it is the new one as well (nothing changed: `changesFound` false).
    virtual void releaseBaseline(bool changesFound) = 0;
    // The new baseline of list `ListNo` into `commit`: the snapshot file first, then what
    // goes with it.
    virtual void stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) = 0;
    // Once that commit is finished: list `ListNo` is the baseline now, as PopulateList1 would
    // read it back.
    virtual void adopt(int ListNo) = 0;

    // The entries of the snapshot file, List1 and List2, as the report by name keeps them.
    virtual const ByNameMode& byName() const = 0;

    // In between cycles, with the baseline taken: what the mode does in the background (the
    // precise report reads the contents it does not know yet and keeps them with its
    // snapshot), until it is through or `stop` comes. Nothing for a mode without such work.
    virtual FillOutcome fill(const FillContext& /*context*/) { return {}; }
    // How much of the contents it knows; safe to call from any thread while fill() runs.
    virtual ContentShare contentShare() const { return {}; }
};

}  // namespace tw
