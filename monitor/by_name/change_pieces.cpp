#include "monitor/by_name/change_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/parallel.h"

namespace tw {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// One writePieces: the slots the pieces are built in, and the writers that take them out in
// piece order. Every member is guarded by `mutex_`, but for a slot's piece while its builder
// or a writer holds it.
class PieceWriting {
  public:
    PieceWriting(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t, ChangePiece&)>& build, ChangeWriter& out)
        : count_(count), window_(2 * std::size_t{threads}), build_(build), out_(out) {
        // The lines and the rows are written by two threads at once, each in piece order;
        // with an observer, which takes a change's line and row together, by one.
        if (out.observing()) {
            writers_.push_back({&ChangeWriter::write});
        } else {
            writers_.push_back({&ChangeWriter::writeLines});
            writers_.push_back({&ChangeWriter::writeRows});
        }
        slots_.reserve(window_);
        for (std::size_t s = 0; s < window_; ++s) {
            slots_.push_back({ChangePiece(out.observing()), kNone});
        }
    }

    // What each thread runs: build the next piece while a slot is free, then write what is due.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            moved_.wait(lock,
                        [&] { return nextPiece_ >= count_ || nextPiece_ < written() + window_; });
            if (nextPiece_ >= count_) {
                return;
            }
            const std::size_t piece = nextPiece_++;
            if (nextPiece_ == count_) {
                moved_.notify_all();  // the others, waiting for a slot, have nothing left to do
            }
            // Piece k is built in slot k % window, free once every writer is past k - window.
            Slot& slot = slots_[piece % window_];
            slot.built = kNone;
            lock.unlock();
            slot.piece.clear();
            build_(piece, slot.piece);
            lock.lock();
            slot.built = piece;
            writeDue(lock);
        }
    }

  private:
    struct Writer {
        void (ChangeWriter::*write)(const ChangePiece&);
        std::size_t next = 0;  // the piece it writes next
        bool busy = false;
    };
    struct Slot {
        ChangePiece piece;
        std::size_t built;  // the piece it holds, once built; kNone while one is built
    };

    // The pieces every writer is past.
    std::size_t written() const {
        std::size_t least = count_;
        for (const Writer& writer : writers_) {
            least = std::min(least, writer.next);
        }
        return least;
    }

    // Whichever thread finishes the piece a free writer waits for writes it, and those after
    // it that are built.
    void writeDue(std::unique_lock<std::mutex>& lock) {
        for (Writer& writer : writers_) {
            if (writer.busy) {
                continue;
            }
            writer.busy = true;
            while (writer.next < count_ && slots_[writer.next % window_].built == writer.next) {
                const ChangePiece& due = slots_[writer.next % window_].piece;
                lock.unlock();
                (out_.*writer.write)(due);
                lock.lock();
                const std::size_t before = written();
                ++writer.next;
                if (written() > before) {
                    moved_.notify_one();  // one slot came free: one piece more to build
                }
            }
            writer.busy = false;
        }
    }

    const std::size_t count_;
    const std::size_t window_;
    const std::function<void(std::size_t, ChangePiece&)>& build_;
    ChangeWriter& out_;
    std::vector<Writer> writers_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable moved_;
    std::size_t nextPiece_ = 0;
};

}  // namespace

void writePieces(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t piece, ChangePiece& into)>& build,
                 ChangeWriter& out) {
    threads = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(threads, 1U)));
    PieceWriting writing(count, threads, build, out);
    runTasks(threads, [&writing](unsigned) { writing.work(); });
}

}  // namespace tw
