#pragma once

#include <cstddef>
#include <functional>

#include "monitor/by_name/change_writer.h"

namespace tw {

// How a classification's changes are cut for the CPUs.
struct PieceSplit {
    std::size_t work = 4096;  // steps of the pair loops per piece
    unsigned threads = 0;     // 0: as the thread policy gives for the work
};

// Builds pieces 0 .. count - 1 with build(piece, into) on `threads` threads and writes them to
// `out` in piece order, each as soon as those before it are written, so the changes come
// out as one thread would give them; the lines and the rows are written by two threads at
// once unless `out` has an observer. A thread holds back from a new piece while two pieces
// per thread wait to be written: what waits in memory is bounded, however many changes
// there are.
void writePieces(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t piece, ChangePiece& into)>& build,
                 ChangeWriter& out);

}  // namespace tw
