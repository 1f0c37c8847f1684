/*
 * Supplies the two self-update rows, check and install, both marked Service, from an array built
 * once.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "updater/update_commands.hpp"

namespace app {

std::span<const dispatch::Command> updater_command_rows() {
    static const dispatch::Command rows[]{
        // signed self-update
        COMMAND(updater::update_check, Service),
        COMMAND(updater::update_install, Service),
    };
    return rows;
}

}  // namespace app
