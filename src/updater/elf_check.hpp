// Whether a file is a program this machine can run: an ELF executable (or
// position-independent executable) of the running build's class, byte
// order and machine, whose program headers and the segments they name lie
// inside the file. What an update puts in place of the executable must be
// one, or the restart that follows finds nothing it can start; a program
// cut short after its header is no such file.
#pragma once

namespace updater {

// True for the open file `fd` (read with pread, its offset untouched) when
// its header is such a header and its program headers, and every segment
// they name, lie inside the file. False too when it cannot be read.
bool runs_here(int fd);

}  // namespace updater
