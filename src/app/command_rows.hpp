// The rows of the command table, one list per subsystem, each in a file of
// its own: a row instantiates its handler's argument reader and result
// writer, so one list of every row would be one long compile, and these
// compile side by side. `command_table()` joins them.
#pragma once

#include <span>

namespace dispatch {
struct Command;
}

namespace app {

std::span<const dispatch::Command> shell_command_rows();
std::span<const dispatch::Command> updater_command_rows();
std::span<const dispatch::Command> money_command_rows();
std::span<const dispatch::Command> customers_command_rows();
std::span<const dispatch::Command> sales_command_rows();
std::span<const dispatch::Command> advisor_command_rows();
std::span<const dispatch::Command> knowledge_command_rows();
std::span<const dispatch::Command> datastore_command_rows();

}  // namespace app
