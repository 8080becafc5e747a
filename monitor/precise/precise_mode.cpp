#include "monitor/precise/precise_mode.h"

#include <chrono>

#include "monitor/precise/precise_change.h"
#include "monitor/precise/precise_classification.h"
#include "monitor/scan/folder_path.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

namespace {

constexpr std::int64_t kNsPerDay = std::int64_t{86400} * 1'000'000'000;
// Digests found in between cycles are kept at least this often.
constexpr auto kKeepFilledEvery = std::chrono::minutes(1);

std::int64_t nanosecondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::string verifiedText(const PreciseOutcome& outcome) {
    const std::string read = "verified " + std::to_string(outcome.verified) +
                             (outcome.verified == 1 ? " file" : " files") +
                             " whose time stamps say unchanged: ";
    if (outcome.changedBehindStamp == 0) {
        return read + "none had changed with every time stamp put back";
    }
    return read + std::to_string(outcome.changedBehindStamp) +
           " had changed all the same, with every time stamp put back";
}

void reportUnreadable(const ContentReadTally& tally) {
    if (const auto text = unreadableContentsText(tally)) {
        reportProblem(*text + "; they are judged by their sizes and times until they can be read");
    }
}

}  // namespace

SnapshotPart PreciseMode::beginLoad(const std::string& snapshotPath, std::string_view directory) {
    byName_.beginLoad(snapshotPath, directory);
    scan_ = TrackedFiles();
    scanVerifiedAtNs_ = 0;
    snapshotPath_ = snapshotPath;
    directory_ = std::string(directory);
    baseline_.load(snapshotPath, directory);
    countContents();
    // A precise cycle compares the precise baseline: the entries are read only for a cycle
    // by name.
    return baseline_.trusted() ? SnapshotPart::Header : SnapshotPart::Whole;
}

void PreciseMode::loadEntries(EntryList&& entries) {
    byName_.loadEntries(std::move(entries));
}

ScanShare& PreciseMode::scanShare() {
    baseline_.files().lendNames();
    share_.compareWith(baseline_.files());
    return share_;
}

void PreciseMode::keepScan(int ListNo) {
    TrackedFiles taken = share_.takeFiles();
    if (!share_.rootOwnName().empty()) {
        rootOwnName_ = share_.rootOwnName();
    }
    scanEntriesKept_ = ListNo == 1 || !baseline_.trusted();
    if (scanEntriesKept_) {
        byName_.keepEntries(ListNo, entriesOf(taken, rootOwnName_));
    }
    if (scan_.empty()) {
        scan_ = std::move(taken);
        // Digests carried over from the baseline are then never copied.
        scan_.shareDigestsWith(baseline_.files());
    } else {
        scan_.append(std::move(taken));
        scan_.sort();
    }
}

void PreciseMode::dropScan() {
    byName_.dropScan();
    scan_ = TrackedFiles();
}

void PreciseMode::keepUnreadable(const std::vector<IoError>& folders, const std::string& root) {
    if (baseline_.trusted()) {
        keepFilesBelow(folders, root);
    } else {
        byName_.keepUnreadable(folders, root);
    }
}

// Only the files the baseline knows below those folders are made again, with their entries:
// a folder that stays unreadable does so at every cycle, and making the entries of the whole
// tree again would cost as much as the scan's own.
void PreciseMode::keepFilesBelow(const std::vector<IoError>& folders, const std::string& root) {
    const std::string rootPath = withoutTrailingSlashes(root);
    std::vector<std::string> below;
    below.reserve(folders.size());
    for (const IoError& folder : folders) {
        below.emplace_back(pathBelow(rootPath, folder.path));
    }
    TrackedFiles kept = filesMissingBelow(scan_, baseline_.files(), below);
    if (kept.empty()) {
        return;
    }
    if (rootOwnName_.empty()) {
        rootOwnName_ = folderOwnName(root);
    }
    scan_.append(std::move(kept));
    scan_.sort();
}

std::string PreciseMode::classify(const ClassifyContext& out) {
    if (baseline_.trusted()) {
        return classifyPrecisely(out);
    }
    byName_.classify(out);
    return "reported by name this time: " + baseline_.distrust() +
           "; from now on each change is reported once";
}

bool PreciseMode::verifyThisCycle(const ClassifyContext& out) const {
    const std::int64_t verifiedAt = baseline_.verifiedAtNs();
    return out.content.verify ||
           (out.content.verifyDays > 0 && verifiedAt != 0 &&
            nanosecondsOf(out.clock.wallNow()) - verifiedAt >=
                static_cast<std::int64_t>(out.content.verifyDays) * kNsPerDay);
}

std::string PreciseMode::classifyPrecisely(const ClassifyContext& out) {
    const bool verify = verifyThisCycle(out);
    ContentReading reading;
    reading.fileSystem = &out.fileSystem;
    reading.root = out.root;
    reading.stop = out.stop;
    reading.pool.progress = out.content.progress;
    PreciseOutcome outcome = tw::classifyPrecisely(
        baseline_.files(), scan_, reading, verify ? ContentReads::Every : ContentReads::Changed);
    if (out.stop.stop_requested()) {
        return {};
    }
    reportUnreadable(outcome.reads);
    // A baseline never verified counts from its first cycle.
    scanVerifiedAtNs_ = verify || baseline_.verifiedAtNs() == 0 ? nanosecondsOf(out.clock.wallNow())
                                                                : baseline_.verifiedAtNs();
    if (verify) {
        reportProblem(verifiedText(outcome),
                      outcome.changedBehindStamp > 0 ? Severity::Warning : Severity::Info);
    }
    // One Period To for the whole block.
    const std::string periodTo = timestampText(out.clock.wallNow());
    const std::string_view parentPath = trimBlanks(out.parentPathText);
    for (const PreciseChange& change : outcome.changes) {
        out.List3.push_back(notificationLine(change));
        out.List4.push_back(reportRow(change, out.periodFrom, periodTo, parentPath));
        if (out.observer != nullptr) {
            observePreciseChange(*out.observer, change, parentPath, out.periodFrom, periodTo);
        }
    }
    return {};
}

void PreciseMode::releaseBaseline(bool /*changesFound*/) {
    byName_.releaseBaseline(true);  // the precise baseline is compared, never List1
    baseline_.release();
}

void PreciseMode::stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) {
    if (!scanEntriesKept_) {
        byName_.keepEntries(ListNo, entriesOf(scan_, rootOwnName_));
    }
    AtomicFileWriter& snapshotFile = byName_.stageSnapshot(commit, snapshot, ListNo);
    stagedGeneration_.reset();
    // The snapshot file written out first, so that its temporary file, which the commit
    // renames into place as it is, gives the generation the precise snapshot goes with.
    const IoResult written = snapshotFile.finish();
    if (!scanEntriesKept_) {
        byName_.dropScan();  // made for the snapshot file alone
    }
    if (!written.ok()) {
        return;  // the commit fails as a whole, and says why
    }
    stagedGeneration_ = generationOf(snapshotFile.temporaryPath());
    if (stagedGeneration_) {
        writePreciseSnapshotTo(commit.replace(std::string(kPreciseSnapshotFileName)),
                               snapshot.directory, *stagedGeneration_, scan_, scanVerifiedAtNs_);
    } else {
        // The scan cannot become the baseline: the one it was compared with, still in place
        // beside the old snapshot file, stays.
        baseline_.load(snapshotPath_, directory_);
    }
}

void PreciseMode::adopt(int ListNo) {
    if (stagedGeneration_) {
        baseline_.adopt(std::move(scan_), *stagedGeneration_, scanVerifiedAtNs_);
        countContents();
    }
    scan_ = TrackedFiles();
    scanVerifiedAtNs_ = 0;
    stagedGeneration_.reset();
    if (ListNo == 2) {
        byName_.List1.clear();  // the precise baseline, committed with the snapshot, is compared
    }
}

FillOutcome PreciseMode::fill(const FillContext& context) {
    FillOutcome outcome;
    if (!baseline_.trusted()) {
        return outcome;
    }
    TrackedFiles& files = baseline_.files();
    std::vector<std::size_t> missing;
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (!files.hasDigest(file) && hasContent(files.factsOf(file).mode)) {
            missing.push_back(file);
        }
    }
    ContentReading reading;
    reading.fileSystem = &context.fileSystem;
    reading.root = context.root;
    reading.stop = context.stop;
    reading.pool.idleIo = context.idleIo;
    reading.pool.progress = context.progress;
    reading.known = &known_;
    // What was found is kept now and then, so that an end that cuts a long reading short
    // loses little of it; no digest is given meanwhile.
    std::uint64_t keptAt = known_;
    auto lastKept = std::chrono::steady_clock::now();
    reading.afterBatch = [&] {
        if (std::chrono::steady_clock::now() - lastKept >= kKeepFilledEvery) {
            if (const IoResult kept = keepFilled(); !kept.ok()) {
                outcome.writeError = kept;
            }
            keptAt = known_;
            lastKept = std::chrono::steady_clock::now();
        }
    };
    const ContentReadTally tally = readContents(files, missing, reading);
    outcome.filled = tally.hashed;
    outcome.stopped = context.stop.stop_requested();
    if (known_ != keptAt) {
        outcome.writeError = keepFilled();
    }
    if (!outcome.stopped) {
        reportUnreadable(tally);
    }
    return outcome;
}

IoResult PreciseMode::keepFilled() {
    const auto generation = generationOf(snapshotPath_);
    if (!generation || generation != baseline_.generation()) {
        return {};  // rewritten since: the baseline is not trusted at the next start anyway
    }
    const auto slash = snapshotPath_.rfind('/');
    Commit commit(snapshotPath_.substr(0, slash + 1));
    writePreciseSnapshotTo(commit.replace(std::string(kPreciseSnapshotFileName)), directory_,
                           *generation, baseline_.files(), baseline_.verifiedAtNs());
    IoResult written = commit.finish();
    if (!written.ok()) {
        reportError("cannot keep the contents read: " + written->describe());
    }
    return written;
}

ContentShare PreciseMode::contentShare() const {
    return {known_.load(std::memory_order_relaxed), withContent_.load(std::memory_order_relaxed)};
}

void PreciseMode::countContents() {
    const TrackedFiles& files = baseline_.files();
    std::uint64_t withContent = 0;
    for (std::size_t file = 0; file < files.size(); ++file) {
        withContent += hasContent(files.factsOf(file).mode) ? 1U : 0U;
    }
    withContent_ = withContent;
    known_ = files.digestCount();
}

}  // namespace tw
