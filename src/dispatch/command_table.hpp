#pragma once

#include <span>

#include "dispatch/command.hpp"

namespace dispatch {

// Every command the page can call, one row each; fixed for the whole run.
std::span<const Command> command_table();

}  // namespace dispatch
