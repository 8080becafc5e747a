#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::bench {

// A benchmark tree. The same shape always gives the same tree.
struct TreeShape {
    enum class Kind {
        // Nested folders whose names repeat across branches (Docs, 2023, src, Photos), file
        // names that repeat across some folders, a few dotless and hidden files, modes 644,
        // 755 and 600.
        Mixed,
        // A developer's disk, where README.md, index.js or __init__.py stand in thousands
        // of folders (repeating_tree.h).
        Repeating,
    };
    std::size_t files = 100000;
    std::uint32_t seed = 1;
    Kind kind = Kind::Mixed;
};

// "mixed" or "repeating".
const char* kindName(TreeShape::Kind kind);

// Where the benchmarks keep their trees: $TREEWARDEN_BENCH_DIR, else $TMPDIR/treewarden-bench.
std::string benchFolder();

// Builds the tree for `shape` below benchFolder() unless a complete one is already there,
// and returns its root.
std::string ensureTree(const TreeShape& shape);

// The tree of `shape` with `percent` of its files changed by changeTree, built once beside
// the original (which stays as it is for the other benchmarks), and the snapshot of it taken
// before the change: what a cycle over the changed tree starts from.
struct ChangedTree {
    std::string root;
    std::string baselineSnapshot;  // names `root`, taken at "01/02/2006 10:00"
    // The precise snapshot of the same scan, of the generation of `baselineSnapshot`: a data
    // folder that holds hard links to both has a precise baseline the cycle trusts.
    std::string preciseBaseline;
};
ChangedTree ensureChangedTree(const TreeShape& shape, double percent, std::uint32_t changeSeed);

// Changes `percent` of the tree's files the way a day of work does (moves, copies,
// deletions, additions, renames and chmods, in equal parts), with its own seed.
void changeTree(const std::string& root, double percent, std::uint32_t seed);

}  // namespace tw::bench
