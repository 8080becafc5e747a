#include "monitor/by_name/change_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/parallel.h"

namespace tw {

void writePieces(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t piece, ChangePiece& into)>& build,
                 ChangeWriter& out) {
    threads = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(threads, 1U)));
    // Piece k is built in slot k % window, free once piece k - window is written.
    const std::size_t window = 2 * std::size_t{threads};
    struct Slot {
        ChangePiece piece;
        bool built = false;
    };
    std::vector<Slot> slots;
    slots.reserve(window);
    for (std::size_t s = 0; s < window; ++s) {
        slots.push_back({ChangePiece(out.observing())});
    }
    std::mutex mutex;
    std::condition_variable written;
    std::size_t nextPiece = 0;
    std::size_t nextWrite = 0;
    bool writing = false;  // one thread writes, whichever finished the piece due next
    runTasks(threads, [&](unsigned) {
        std::unique_lock lock(mutex);
        for (;;) {
            written.wait(lock,
                         [&] { return nextPiece >= count || nextPiece < nextWrite + window; });
            if (nextPiece >= count) {
                return;
            }
            const std::size_t piece = nextPiece++;
            Slot& slot = slots[piece % window];
            lock.unlock();
            slot.piece.clear();
            build(piece, slot.piece);
            lock.lock();
            slot.built = true;
            if (writing) {
                continue;  // the writer takes it when its turn comes
            }
            writing = true;
            while (nextWrite < count && slots[nextWrite % window].built) {
                Slot& due = slots[nextWrite % window];
                due.built = false;
                lock.unlock();
                out.write(due.piece);
                lock.lock();
                ++nextWrite;
                written.notify_all();
            }
            writing = false;
        }
    });
}

}  // namespace tw
