#include "monitor/precise/precise_baseline.h"

#include "platform/commit.h"
#include "platform/diagnostics.h"

namespace tw {
namespace {

// `recorded`: the last commit recorded the snapshot file, which is then trusted only as that
// commit wrote it.
std::string distrustOf(const PreciseSnapshotLoad& load, const std::string& path, bool recorded) {
    switch (load.state) {
        case PreciseSnapshotLoad::State::Missing:
            return "there is no precise snapshot yet";
        case PreciseSnapshotLoad::State::Unreadable:
            return "the precise snapshot " + printableName(path) +
                   " cannot be used: " + load.problem;
        case PreciseSnapshotLoad::State::OtherVersion:
            return "the precise snapshot was written by another version of Treewarden";
        case PreciseSnapshotLoad::State::OtherDirectory:
            return "the precise snapshot is of another directory";
        case PreciseSnapshotLoad::State::Loaded:
            break;
    }
    // Of another generation: the snapshot file was written since, by a cycle by name when it is
    // the one recorded; without a record it may as well have been put back or changed.
    if (recorded) {
        return "the precise snapshot is older than the snapshot (changes were reported by name "
               "since it was taken)";
    }
    return "the precise snapshot was not taken with the snapshot file as it stands (changes were "
           "reported by name since, or the snapshot file was put back or changed)";
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string PreciseBaseline::pathBeside(const std::string& snapshotPath) {
    return folderOf(snapshotPath) + std::string(kPreciseSnapshotFileName);
}

void PreciseBaseline::load(const std::string& snapshotPath, std::string_view directory) {
    const auto current = generationOf(snapshotPath);
    if (current && generation_ == current) {
        distrust_.clear();  // what is in memory goes with the snapshot as it stands
        return;
    }
    clear();
    const std::string path = pathBeside(snapshotPath);
    PreciseSnapshotLoad load = readPreciseSnapshot(path, directory);
    if (load.state == PreciseSnapshotLoad::State::Loaded && current &&
        load.generation == *current) {
        files_ = std::move(load.files);
        generation_ = current;
        verifiedAtNs_ = load.verifiedAtNs;
        distrust_.clear();
        return;
    }
    distrust_ = distrustOf(load, path,
                           committedFacts(folderOf(snapshotPath), kSnapshotFileName).has_value());
}

void PreciseBaseline::adopt(TrackedFiles&& files, const SnapshotGeneration& generation,
                            std::int64_t verifiedAtNs) {
    files_ = std::move(files);
    // The old baseline is gone: the digests only it had go too.
    files_.dropUnusedDigests();
    generation_ = generation;
    verifiedAtNs_ = verifiedAtNs;
    distrust_.clear();
}

void PreciseBaseline::release() {
    files_ = TrackedFiles();
    generation_.reset();
}

void PreciseBaseline::clear() {
    files_ = TrackedFiles();
    generation_.reset();
    verifiedAtNs_ = 0;
    distrust_ = "there is no precise snapshot yet";
}

}  // namespace tw
