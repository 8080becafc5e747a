// What the precise report's reading of new files costs, apart from the cycle: a tree of 2,000
// files of 1 to 64 KiB with pseudo-random bytes whose digests the baseline knows, then 300
// copies made (200 under their own name, 100 under another) and 200 new files of sizes that
// also stand among the others, against reading the bytes of each new file once, as finding
// copies by their bytes must.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "monitor/precise/content_reading.h"
#include "monitor/precise/precise_classification.h"
#include "monitor/precise/precise_scan.h"
#include "monitor/scan/tree_scan.h"
#include "tree_generator.h"

namespace tw::bench {
namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 20;

// Takes the low byte of one draw per byte. The caller's generator moves on, so successive files
// get different contents.
std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// The folder is made first because a stream does not create it. The temporary stream closes at the
// end of its statement, so the bytes are written out before a later scan looks at the file.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Walks the tree into a PreciseScan and takes the collected files out once the walk is over.
TrackedFiles scan(const std::string& root) {
    PosixFileSystem fileSystem;
    PreciseScan byPath;
    scanTree(fileSystem, root, {}, byPath);
    return byPath.takeFiles();
}

// The tree before and after, built once per process.
struct CopyTree {
    // The order matters: the baseline is scanned and its contents read before the copies and new
    // files are made, and the second scan comes after them. The fixed seed repeats the same
    // choices in each run of a build.
    CopyTree() {
        root = benchFolder() + "/copy-reads";
        // Files left by an earlier run would otherwise stand in the baseline and make later copies
        // be skipped.
        std::filesystem::remove_all(root);
        std::mt19937 random(11);
        std::vector<std::filesystem::path> sources;
        for (int folder = 0; folder < kFolders; ++folder) {
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const auto path = std::filesystem::path(root) /
                                  ("folder" + std::to_string(folder)) /
                                  ("file" + std::to_string(file) + ".dat");
                // The size runs from 1,024 to 65,535 bytes, as the remainder is at most 64,511.
                writeFile(path, randomBytes(random, 1024 + random() % (std::size_t{63} * 1024)));
                sources.push_back(path);
            }
        }
        before = scan(root);
        PosixFileSystem fileSystem;
        ContentReading reading;
        reading.fileSystem = &fileSystem;
        reading.root = root;
        // Positions 0 to size - 1, so that the contents of the whole baseline are asked for.
        std::vector<std::size_t> every(before.size());
        std::iota(every.begin(), every.end(), std::size_t{0});
        readContents(before, every, reading);
        for (int copy = 0; copy < 300; ++copy) {
            const auto& source = sources[random() % sources.size()];
            const auto folder =
                std::filesystem::path(root) / ("copies" + std::to_string(copy % 10));
            // Own names give at most 20 names in 10 folders, so two draws can meet at one path.
            // Names such as "other200.dat" carry the copy's number and cannot clash.
            const auto name =
                copy < 200 ? source.filename().string() : "other" + std::to_string(copy) + ".dat";
            std::filesystem::create_directories(folder);
            // copy_file() returns false when the target exists, so a clash adds no pair and
            // `pairs` counts the copies really made, which can be fewer than 300.
            if (std::filesystem::copy_file(source, folder / name,
                                           std::filesystem::copy_options::skip_existing)) {
                pairs.emplace_back(source, folder / name);
            }
        }
        for (int added = 0; added < 200; ++added) {
            // Borrowing the size of an existing file means that size alone cannot tell this file
            // from a copy.
            const auto size = std::filesystem::file_size(sources[random() % sources.size()]);
            writeFile(
                std::filesystem::path(root) / "new" / ("new" + std::to_string(added) + ".dat"),
                randomBytes(random, size));
        }
        after = scan(root);
        after.shareDigestsWith(before);
        // One merge pass over both lists, which must be in pathLess() order; `i` never goes back.
        // With a, c before and a, b, c after, b stops `i` at c, differs from it and is recorded as
        // position 1, and then c matches.
        for (std::size_t i = 0, j = 0; j < after.size(); ++j) {
            while (i < before.size() && pathLess(before.folderOf(i), before.nameOf(i),
                                                 after.folderOf(j), after.nameOf(j))) {
                ++i;
            }
            if (i == before.size() || before.pathOf(i) != after.pathOf(j)) {
                fresh.push_back(j);
            }
        }
    }

    std::string root;
    TrackedFiles before;
    TrackedFiles after;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pairs;  // source, copy
    std::vector<std::size_t> fresh;  // the new files, positions in `after`
};

// The first caller builds the tree, outside its timed loop, and both benchmarks then work on the
// same new files.
const CopyTree& copyTree() {
    static const CopyTree tree;
    return tree;
}

void BM_CopyReads(benchmark::State& state) {
    const CopyTree& tree = copyTree();
    PosixFileSystem fileSystem;
    ContentReading reading;
    reading.fileSystem = &fileSystem;
    reading.root = tree.root;
    PreciseOutcome outcome;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration classifies a list copied from the shared const tree, not one that an
        // earlier iteration has worked on. The copying is part of the measured time.
        TrackedFiles after = tree.after;
        outcome = classifyPrecisely(tree.before, after, reading);
    }
    for (const std::size_t file : tree.fresh) {
        // The sizes of the new files, not the bytes the classifier actually read, so that the
        // throughput has the same basis as that of BM_ReadCopiedBytes.
        bytes += tree.after.factsOf(file).size;
    }
    std::size_t copies = 0;
    // The outcome is that of the last iteration. Compare "copies", which the classifier found,
    // with "made", which the setup created.
    for (const auto& change : outcome.changes) {
        copies += change.action == PreciseAction::Copied ? 1 : 0;
    }
    state.counters["copies"] = static_cast<double>(copies);
    state.counters["made"] = static_cast<double>(tree.pairs.size());
    state.counters["read"] = static_cast<double>(outcome.reads.hashed);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// Each new file read once: the least that finding copies by their bytes reads.
void BM_ReadCopiedBytes(benchmark::State& state) {
    const CopyTree& tree = copyTree();
    // 128 KiB, more than the largest file here, so a file normally takes one read for its bytes
    // and one that returns 0 at its end.
    std::vector<char> buffer(std::size_t{1} << 17);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Starts over so that the value left after the loop is that of one iteration; the
        // throughput below multiplies it by the number of iterations.
        bytes = 0;
        for (const std::size_t file : tree.fresh) {
            const std::string path = tree.root + "/" + tree.after.pathOf(file);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                bytes += static_cast<std::uint64_t>(got);
            }
            ::close(fd);
        }
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// Real time includes waiting for reads, which the CPU time of the benchmark's thread leaves out.
BENCHMARK(BM_CopyReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCopiedBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
