// How the process keeps the memory of large calls, and when it hands it back.
//
// glibc serves each thread from an arena of its own, and its thresholds rise
// and fall with the blocks it sees: after a few 1 MiB calls on the headless
// server's worker threads, every arena that served one keeps the top of its
// heap, which malloc_trim does not hand back, and the process stays at about
// twice its idle size. With one arena and fixed thresholds, large blocks are
// kept for the next call (no page faults for each), and all of it goes back
// once the large calls have been quiet for a moment.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::linux_desktop {

// Blocks from this size get a mapping of their own, handed back when freed;
// free memory at the top of the heap is kept up to the same size.
inline constexpr std::size_t kKeptBlockBytes = std::size_t{32} << 20;
inline constexpr std::chrono::milliseconds kQuietBeforeRelease{500};

// At the start of main, before any thread: one arena for all threads, and
// the fixed thresholds above.
void keep_large_blocks_in_one_arena();

// A call whose body or answer has this many bytes counts as large.
inline constexpr std::size_t kLargeCallBytes = std::size_t{256} << 10;

// Called after a large call: the free memory goes back to the system once no
// further call has come for kQuietBeforeRelease.
void release_memory_when_quiet();

}  // namespace platform::linux_desktop
