#pragma once

namespace tw {

// Has the allocator give every large block (a list's array of a million entries, a file read
// whole) memory of its own, returned to the system when the block is freed. By default the
// allocator raises that size to the largest block freed so far, so that the next ones of a
// cycle come from the heap and stay counted in the program's memory after they are freed:
// a cycle over a million files peaked at 255 MB that way, and at 201 MB with this (1.65 s
// and 1.75 s). Called once at the start of each program, before any thread starts.
void returnLargeBlocksWhenFreed();

}  // namespace tw
