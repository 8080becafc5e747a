#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tw {

// Gives every distinct key a dense number, in the order the keys were first seen. Keys are
// not stored: the caller's `sameKey(number)` compares the key sought with that of a number,
// and is asked only when the hashes agree. Open addressing with linear probing; a slot
// keeps as many bits of the hash as it has for the number, which also place it.
template <class Position>
class KeyNumbers {
  public:
    static constexpr Position kNone = std::numeric_limits<Position>::max();

    explicit KeyNumbers(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        slots_.resize(capacity);
    }

    template <class SameKey>
    Position find(std::uint64_t hash, SameKey sameKey) const {
        return static_cast<Position>(slots_[probe(hash, sameKey)].numberPlusOne - 1);
    }

    // The number of the key, a new one (size() before the call) if it is not there yet.
    template <class SameKey>
    Position add(std::uint64_t hash, SameKey sameKey) {
        const std::size_t at = probe(hash, sameKey);
        if (slots_[at].numberPlusOne != 0) {
            return static_cast<Position>(slots_[at].numberPlusOne - 1);
        }
        const auto number = static_cast<Position>(count_++);
        slots_[at] = {static_cast<Position>(hash), static_cast<Position>(number + 1)};
        if (count_ * 2 > slots_.size()) {
            grow();
        }
        return number;
    }

    std::size_t size() const { return count_; }

  private:
    struct Slot {
        Position hash = 0;           // the low bits of the hash
        Position numberPlusOne = 0;  // 0: empty, so that find() gives kNone there
    };

    // Where the key is, or the empty slot where it belongs.
    template <class SameKey>
    std::size_t probe(std::uint64_t hash, SameKey& sameKey) const {
        const std::size_t mask = slots_.size() - 1;
        const auto bits = static_cast<Position>(hash);
        for (std::size_t i = bits & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.numberPlusOne == 0 ||
                (slot.hash == bits && sameKey(static_cast<Position>(slot.numberPlusOne - 1)))) {
                return i;
            }
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.numberPlusOne != 0) {
                std::size_t i = slot.hash & mask;
                while (slots_[i].numberPlusOne != 0) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace tw
