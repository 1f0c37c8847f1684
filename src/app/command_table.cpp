/*
 * Joins the eight subsystem lists into one table, built on the first call and kept for the run.
 */
#include "app/command_table.hpp"

#include <initializer_list>
#include <vector>

#include "app/command_rows.hpp"
#include "dispatch/command.hpp"

namespace app {

std::span<const dispatch::Command> command_table() {
    static const std::vector<dispatch::Command> commands = [] {
        std::vector<dispatch::Command> all;
        // A list takes part only if it is named here; the order sets the order of the table.
        for (std::span<const dispatch::Command> rows :
             {shell_command_rows(), updater_command_rows(), money_command_rows(), customers_command_rows(),
              sales_command_rows(), advisor_command_rows(), knowledge_command_rows(), datastore_command_rows()})
            all.insert(all.end(), rows.begin(), rows.end());
        // Holds copies of the rows, in storage of its own.
        return all;
    }();
    return commands;
}

}  // namespace app
