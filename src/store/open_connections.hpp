// Every connection the process has open, so that the program's end can stop
// the work on all of them at once, from whichever thread asks for the end.
#pragma once

#include <sqlite3.h>

namespace store {

// Kept by store::Db itself: a connection is noted when it is taken over and
// forgotten before it is closed. A close waits while an interrupt goes over
// the connections, so that no connection is closed under it.
void note_open(sqlite3* handle);
void note_closed(sqlite3* handle);

// Stops the statement that each open connection runs at this moment: it
// fails with "interrupted", and a write inside a transaction rolls the
// whole transaction back. Statements started later run as usual.
void interrupt_all();

// For the program's end, once and for good: interrupt_all, and from then on
// no statement starts or goes on, on any connection (the long ones already
// running stop within a few thousand steps of the engine): each fails with
// "interrupted", and a transaction that cannot commit rolls back as it does
// on any failure. A rollback still runs.
void stop_all_work();
bool work_stopped();

// The error text of a statement refused because the work has stopped: the
// engine's own for an interrupted one.
inline constexpr const char* kStoppedText = "interrupted";

}  // namespace store
