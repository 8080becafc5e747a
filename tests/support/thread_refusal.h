#pragma once

namespace tw::test {

// Lowers the address-space limit of this process to what it maps now and a little more, so
// that a new thread cannot get its stack and fails to start, as when a system runs out of
// threads or memory. A lowered limit cannot be raised again: call it only in a process of
// its own (a death test's child, in the "threadsafe" style, so that no stack of an earlier
// thread is cached for reuse). False when threads still start afterwards.
bool refuseNewThreads();

}  // namespace tw::test
