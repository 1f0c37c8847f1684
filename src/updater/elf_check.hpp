// Whether a file is a program this machine can run: an ELF executable (or
// position-independent executable) of the running build's class, byte
// order and machine. What an update puts in place of the executable must be
// one, or the restart that follows finds nothing it can start.
#pragma once

#include <cstddef>
#include <span>

namespace updater {

// The most of a file's first bytes `runs_here` looks at.
inline constexpr std::size_t kElfHeaderBytes = 64;

// True for the first bytes of such a file (at least the header).
bool runs_here(std::span<const char> head);

}  // namespace updater
