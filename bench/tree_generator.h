#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::bench {

// A realistic tree, as people's disks hold them: nested folders whose names repeat across
// branches (Docs, 2023, src, Photos), file names that repeat across folders, a few dotless
// and hidden files, modes 644, 755 and 600. The same seed always gives the same tree.
struct TreeShape {
    std::size_t files = 100000;
    std::uint32_t seed = 1;
};

// Where the benchmarks keep their trees: $TREEWARDEN_BENCH_DIR, else $TMPDIR/treewarden-bench.
std::string benchFolder();

// Builds the tree for `shape` below benchFolder() unless a complete one is already there,
// and returns its root.
std::string ensureTree(const TreeShape& shape);

// The tree of `shape` with `percent` of its files changed by changeTree, built once beside it
// (so the original stays as it is for the other benchmarks); returns its root.
std::string ensureChangedTree(const TreeShape& shape, double percent, std::uint32_t changeSeed);

// Changes `percent` of the tree's files the way a day of work does (moves, copies,
// deletions, additions, renames and chmods, in equal parts), with its own seed.
void changeTree(const std::string& root, double percent, std::uint32_t seed);

}  // namespace tw::bench
