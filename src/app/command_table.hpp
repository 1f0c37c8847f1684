#pragma once

#include <span>

namespace dispatch {
struct Command;
}

namespace app {

// Every command the page can call, one row each; fixed for the whole run.
std::span<const dispatch::Command> command_table();

}  // namespace app
