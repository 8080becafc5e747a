// Makes a benchmark tree for runs of the built programs: bench_tree mixed|repeating FILES
// builds (once) the tree of that shape with 1% of its files changed and the snapshots taken
// before the change, and prints the tree's root, the snapshot's path and the precise
// snapshot's path, one per line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tree_generator.h"

int main(int argc, char** argv) {
    using tw::bench::TreeShape;
    if (argc != 3 ||
        (std::strcmp(argv[1], "mixed") != 0 && std::strcmp(argv[1], "repeating") != 0)) {
        std::fprintf(stderr, "usage: bench_tree mixed|repeating FILES\n");
        return 2;
    }
    TreeShape shape;
    shape.files = std::strtoul(argv[2], nullptr, 10);
    shape.kind =
        std::strcmp(argv[1], "mixed") == 0 ? TreeShape::Kind::Mixed : TreeShape::Kind::Repeating;
    const tw::bench::ChangedTree tree = tw::bench::ensureChangedTree(shape, 1.0, 7);
    std::printf("%s\n%s\n%s\n", tree.root.c_str(), tree.baselineSnapshot.c_str(),
                tree.preciseBaseline.c_str());
    return 0;
}
