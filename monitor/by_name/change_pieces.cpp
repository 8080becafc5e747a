#include "monitor/by_name/change_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/parallel.h"

namespace tw {

void writePieces(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t piece, ChangePiece& into)>& build,
                 ChangeWriter& out) {
    threads = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(threads, 1U)));
    // The lines and the rows are written by two threads at once, each in piece order; with
    // an observer, which takes a change's line and row together, by one.
    struct Writer {
        void (ChangeWriter::*write)(const ChangePiece&);
        std::size_t next = 0;  // the piece it writes next
        bool busy = false;
    };
    std::vector<Writer> writers;
    if (out.observing()) {
        writers.push_back({&ChangeWriter::write});
    } else {
        writers.push_back({&ChangeWriter::writeLines});
        writers.push_back({&ChangeWriter::writeRows});
    }
    const auto written = [&] {
        std::size_t least = count;
        for (const Writer& writer : writers) {
            least = std::min(least, writer.next);
        }
        return least;
    };
    // Piece k is built in slot k % window, free once every writer is past piece k - window.
    const std::size_t window = 2 * std::size_t{threads};
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Slot {
        ChangePiece piece;
        std::size_t built;  // the piece it holds, once built; kNone while one is built
    };
    std::vector<Slot> slots;
    slots.reserve(window);
    for (std::size_t s = 0; s < window; ++s) {
        slots.push_back({ChangePiece(out.observing()), kNone});
    }
    std::mutex mutex;
    std::condition_variable moved;
    std::size_t nextPiece = 0;
    runTasks(threads, [&](unsigned) {
        std::unique_lock lock(mutex);
        for (;;) {
            moved.wait(lock, [&] { return nextPiece >= count || nextPiece < written() + window; });
            if (nextPiece >= count) {
                return;
            }
            const std::size_t piece = nextPiece++;
            if (nextPiece == count) {
                moved.notify_all();  // the others, waiting for a slot, have nothing left to do
            }
            Slot& slot = slots[piece % window];
            slot.built = kNone;
            lock.unlock();
            slot.piece.clear();
            build(piece, slot.piece);
            lock.lock();
            slot.built = piece;
            // Whichever thread finishes the piece a free writer waits for writes it, and
            // those after it that are built.
            for (Writer& writer : writers) {
                if (writer.busy) {
                    continue;
                }
                writer.busy = true;
                while (writer.next < count && slots[writer.next % window].built == writer.next) {
                    const ChangePiece& due = slots[writer.next % window].piece;
                    lock.unlock();
                    (out.*writer.write)(due);
                    lock.lock();
                    const std::size_t before = written();
                    ++writer.next;
                    if (written() > before) {
                        moved.notify_one();  // one slot came free: one piece more to build
                    }
                }
                writer.busy = false;
            }
        }
    });
}

}  // namespace tw
