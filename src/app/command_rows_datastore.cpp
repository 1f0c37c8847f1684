/*
 * Supplies the rows that `command_table()` joins last, drawn from two namespaces: `datastore` for
 * status, check and developer data, and `sample` for the four sample data commands.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "datastore/data_status.hpp"
#include "datastore/devdata.hpp"
#include "datastore/health_snapshot.hpp"
#include "sample/sample_commands.hpp"

namespace app {

std::span<const dispatch::Command> datastore_command_rows() {
    // Nine rows, built once on the first call; later calls return a view of the same array.
    static const dispatch::Command rows[]{
        // data status, data check, sample data and the developer data file
        COMMAND(datastore::data_status, Sync),
        COMMAND(datastore::bansou_tenken_snapshot, Sync),
        COMMAND(sample::sample_data_status, Sync),
        COMMAND(sample::sample_data_install, Sync),
        COMMAND(sample::sample_data_install_bytes, Sync),
        COMMAND(sample::sample_data_remove, Sync),
        COMMAND(datastore::devdata_save, Sync),
        COMMAND(datastore::devdata_load, Sync),
        COMMAND(datastore::devdata_status, Sync),
    };
    return rows;
}

}  // namespace app
