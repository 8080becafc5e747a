#pragma once

#include <sched.h>

namespace tw::test {

// Lowers the address-space limit of this process to what it maps now and a little more, so
// that a new thread cannot get its stack and fails to start, as when a system runs out of
// threads or memory. A lowered limit cannot be raised again: call it only in a process of
// its own (a death test's child, in the "threadsafe" style, so that no stack of an earlier
// thread is cached for reuse). False when threads still start afterwards.
bool refuseNewThreads();

// Pins the calling thread to the first `count` CPUs it may use (all of them when it may use
// fewer), while it lives, as `taskset -c` would pin a process; threads it starts meanwhile
// inherit that.
class FewCpus {
  public:
    explicit FewCpus(unsigned count);
    ~FewCpus();
    FewCpus(const FewCpus&) = delete;
    FewCpus& operator=(const FewCpus&) = delete;

  private:
    cpu_set_t saved_{};
};

}  // namespace tw::test
