#pragma once

namespace lib {

// The program's start: runs until the program ends; the exit status.
int run(int argc, char** argv);

}  // namespace lib
