/*
 * Gives files digests of their bytes, but only where the file read is still the one its facts
 * describe. A first pass on the caller's thread settles empty files and symbolic links at once and
 * gathers the other regular files as jobs; the digest pool then opens these through the reader and
 * hands results back in batches. A file's position in the tracked files is also its job id, which
 * ties a result to its file. Digests and counts come together in one reader, whose tally is
 * returned at the end.
 */
#include "monitor/precise/content_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "monitor/scan/folder_path.h"
#include "platform/sha256.h"

namespace tw {
namespace {

// A link's target is at most PATH_MAX bytes; a size beyond that is no link to read.
constexpr std::uint64_t kLongestLinkTarget = 1 << 16;

// The change time is compared as well as the modification time, since a program can set the latter
// back after rewriting a file, while the former moves on with each such change.
bool asStamped(const FileStamp& stamp, const FileFacts& facts) {
    return static_cast<std::uint64_t>(stamp.device) == facts.device &&
           static_cast<std::uint64_t>(stamp.inode) == facts.inode &&
           static_cast<std::uint64_t>(stamp.size) == facts.size &&
           stamp.modifiedNs == facts.mtimeNs && stamp.changedNs == facts.ctimeNs;
}

// Holds the tally without a lock. That works because links and empty files are finished before the
// pool starts, and because the pool delivers its batches one at a time; a second caller at the
// same time would need a lock. The files and the reading are held by reference and must outlive
// the reader.
class Reader {
  public:
    Reader(TrackedFiles& files, const ContentReading& reading, int root)
        : files_(files), reading_(reading), root_(root) {}

    void known(std::size_t position, const ContentDigest& digest) {
        files_.setDigest(position, digest);
        ++tally_.hashed;
        if (reading_.known != nullptr) {
            reading_.known->fetch_add(1, std::memory_order_relaxed);
        }
    }

    void unreadable(const IoError& error) {
        // Only the first error is kept, as an example for the message; later ones are just
        // counted.
        if (tally_.unreadable++ == 0) {
            tally_.firstUnreadable = error;
        }
    }

    // A symbolic link is its target: read at once, since a link is one call.
    void readLink(std::size_t position, const FileFacts& facts, Sha256Hasher& hasher) {
        const std::string below = files_.pathOf(position);
        const std::string path = joinPath(reading_.root, below);
        const OpenedFile link =
            reading_.fileSystem->openFileBelow(root_, below, path, OpenAs::Link);
        if (!link.opened()) {
            unreadable(*link.error);
            return;
        }
        struct stat info {};
        // One byte more than the recorded size, because readlinkat cuts a longer target without
        // saying so. With a recorded size of 5 the buffer holds 6: a target that is now 9 bytes
        // long gives 6, which differs from 5, and the link counts as changed.
        std::string target(static_cast<std::size_t>(facts.size) + 1, '\0');
        if (::fstat(link.file.get(), &info) != 0) {
            unreadable(lastIoError("stat", path));
            return;
        }
        // The empty path makes Linux read the link that the descriptor itself refers to, so the
        // target comes from the same link that fstat examined, even if the name was replaced in
        // between.
        const ssize_t got = ::readlinkat(link.file.get(), "", target.data(), target.size());
        if (got < 0) {
            unreadable(lastIoError("readlink", path));
            return;
        }
        if (!S_ISLNK(info.st_mode) || !asStamped(stampOf(info), facts) ||
            static_cast<std::uint64_t>(got) != facts.size) {
            ++tally_.changed;
            return;
        }
        std::optional<ContentDigest> digest;
        if (hasher.start() && hasher.add(target.data(), static_cast<std::size_t>(got))) {
            digest = hasher.finish();
        }
        if (digest) {
            known(position, *digest);
        }
    }

    // Changes nothing in the reader, unlike deliver. A failure to open travels in the job and
    // reaches the tally only when its result is delivered as unreadable.
    JobFile open(std::uint64_t id) const {
        const std::string below = files_.pathOf(static_cast<std::size_t>(id));
        JobFile job;
        job.path = joinPath(reading_.root, below);
        OpenedFile opened =
            reading_.fileSystem->openFileBelow(root_, below, job.path, OpenAs::Contents);
        if (opened.opened()) {
            job.file = std::move(opened.file);
        } else {
            job.error = *opened.error;
        }
        return job;
    }

    // On the pool's threads, one call at a time.
    void deliver(std::span<JobDigest> results) {
        for (const JobDigest& each : results) {
            const auto position = static_cast<std::size_t>(each.id);
            switch (each.result.outcome()) {
                case DigestResult::Outcome::Hashed:
                    if (asStamped(each.result.stamp(), files_.factsOf(position))) {
                        known(position, each.result.digest());
                    } else {
                        ++tally_.changed;  // changed since the scan: its stamp is another now
                    }
                    break;
                case DigestResult::Outcome::ChangedWhileRead:
                    ++tally_.changed;
                    break;
                case DigestResult::Outcome::Unreadable:
                    unreadable(each.result.error());
                    break;
                // Counted nowhere: the file simply stays without a digest from this reading.
                case DigestResult::Outcome::Abandoned:
                    break;
            }
        }
        if (reading_.afterBatch) {
            reading_.afterBatch();
        }
    }

    ContentReadTally tally() const { return tally_; }

  private:
    TrackedFiles& files_;
    const ContentReading& reading_;
    int root_;
    ContentReadTally tally_;
};

}  // namespace

bool hasContent(std::uint32_t mode) {
    return S_ISREG(mode) || S_ISLNK(mode);
}

const ContentDigest& emptyContentDigest() {
    // Computed at the first call only; the language lets other threads wait until a local static
    // is initialised.
    static const ContentDigest empty = [] {
        Sha256Hasher hasher;
        hasher.start();
        return hasher.finish().value_or(ContentDigest());
    }();
    return empty;
}

ContentReadTally readContents(TrackedFiles& files, std::span<const std::size_t> positions,
                              const ContentReading& reading) {
    if (reading.fileSystem == nullptr || positions.empty()) {
        return {};
    }
    const OpenedFile root = reading.fileSystem->openRoot(reading.root);
    if (!root.opened()) {
        ContentReadTally tally;
        // Without the root no file can be reached, so every position counts as unreadable under
        // the one error: 3 positions give a count of 3.
        tally.unreadable = positions.size();
        tally.firstUnreadable = *root.error;
        return tally;
    }
    Reader reader(files, reading, root.file.get());
    std::vector<DigestJob> jobs;
    Sha256Hasher linkHasher;
    for (const std::size_t position : positions) {
        if (reading.stop.stop_requested()) {
            return reader.tally();
        }
        const FileFacts facts = files.factsOf(position);
        if (S_ISREG(facts.mode)) {
            if (facts.size == 0) {
                reader.known(position, emptyContentDigest());
            } else {
                jobs.push_back({position, facts.size});
            }
        } else if (S_ISLNK(facts.mode) && facts.size <= kLongestLinkTarget) {
            reader.readLink(position, facts, linkHasher);
        }
    }
    DigestPool pool(reading.pool);
    // Both callbacks hold the reader by reference, and the tally is complete only after the last
    // delivery, so it is read after the run.
    pool.run(
        std::move(jobs), [&reader](std::uint64_t id) { return reader.open(id); },
        [&reader](std::span<JobDigest> results) { reader.deliver(results); }, reading.stop);
    return reader.tally();
}

std::optional<std::string> unreadableContentsText(const ContentReadTally& tally) {
    if (tally.unreadable == 0) {
        return std::nullopt;
    }
    std::string text =
        tally.unreadable == 1
            ? std::string("1 file could not be read for its contents")
            : std::to_string(tally.unreadable) + " files could not be read for their contents";
    // For a single file the error stands alone, as in "1 file could not be read for its contents
    // (open /x/a.txt: Permission denied)".
    if (tally.firstUnreadable) {
        text += " (" + std::string(tally.unreadable == 1 ? "" : "the first: ") +
                tally.firstUnreadable->describe() + ")";
    }
    return text;
}

}  // namespace tw
