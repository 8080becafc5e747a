#include "monitor/precise/precise_baseline.h"

#include "platform/diagnostics.h"

namespace tw {
namespace {

std::string distrustOf(const PreciseSnapshotLoad& load, const std::string& path) {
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
    return "the precise snapshot is older than the snapshot (changes were reported by name "
           "since it was taken)";
}

}  // namespace

std::string PreciseBaseline::pathBeside(const std::string& snapshotPath) {
    const auto slash = snapshotPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : snapshotPath.substr(0, slash + 1);
    return folder + std::string(kPreciseSnapshotFileName);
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
    distrust_ = distrustOf(load, path);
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

void PreciseBaseline::clear() {
    files_ = TrackedFiles();
    generation_.reset();
    verifiedAtNs_ = 0;
    distrust_ = "there is no precise snapshot yet";
}

}  // namespace tw
