// The program's start: reads the command line, prepares the data store and
// the command layer, then hands over to the desktop shell when a display can
// be opened and to the headless server otherwise.
#pragma once

namespace program {

// Runs until the program ends; the exit status (0 normal end, 101 failed
// start with the message on standard error).
int run(int argc, char** argv);

// Called with run's status once run has returned (the shell has cleaned
// up): when an installed update asked for it, replaces this process with
// the updated executable and the same arguments, or, when that cannot
// start, with the previous one put back in its place. Otherwise gives the
// status back; 1, with the message on standard error, when neither started.
int restart_if_asked(int status, char** argv);

}  // namespace program
