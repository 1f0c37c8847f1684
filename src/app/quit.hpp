// The program's end, asked for by SIGTERM or SIGINT (both shells) or by the
// tray's "終了": the work under way stops at once instead of being waited
// for. A window that is closed only hides and asks for nothing here.
#pragma once

#include <chrono>

namespace app {

// How long the shells get to end by themselves once the end is asked for.
inline constexpr std::chrono::milliseconds kQuitBound{700};

// Stops every statement on every open connection (writes roll back with
// their transactions; a fetch keeps the log rows it has written), lets no
// new one start and breaks off the requests to outside services; then,
// should the process still run after kQuitBound (a call busy with work of
// its own, away from the database), ends it there, with status 0, through
// the end set below. Safe from any thread and more than once; only the first
// call counts.
void begin_quit();

// What begin_quit ends a process that overran its bound with (by default:
// the output flushed, then _exit); the process entry sets it once at start,
// before any thread could quit, so that an update's restart still happens.
using QuitEnd = void (*)(int status);
void set_quit_end(QuitEnd end);

}  // namespace app
