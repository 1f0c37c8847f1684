#pragma once

#include <span>

#include "dispatch/command.hpp"

namespace app {

// Every command the page can call, one row each; fixed for the whole run.
std::span<const dispatch::Command> command_table();

}  // namespace app
