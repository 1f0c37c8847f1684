/*
 * Supplies the customer analytics rows, from the charts and the x-ray to label maps, manual
 * products and thresholds, as a view of one constant array that `command_table()` copies.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "customers/gauges.hpp"
#include "customers/label_maps.hpp"
#include "customers/monthly_series.hpp"
#include "customers/products.hpp"
#include "customers/threshold_settings.hpp"
#include "customers/xray.hpp"

namespace app {

std::span<const dispatch::Command> customers_command_rows() {
    // All 14 rows are Sync. The array has to be static: a plain local one would be gone by the
    // time the caller read the span.
    static const dispatch::Command rows[]{
        // customer analytics
        COMMAND(customers::kokyaku_bubble, Sync),
        COMMAND(customers::kokyaku_monthly_series, Sync),
        COMMAND(customers::kokyaku_status10, Sync),
        COMMAND(customers::kokyaku_xray_get, Sync),
        COMMAND(customers::kokyaku_xray_list, Sync),
        COMMAND(customers::kokyaku_xray_update, Sync),
        COMMAND(customers::label_map_apply, Sync),
        COMMAND(customers::label_map_delete, Sync),
        COMMAND(customers::label_map_list, Sync),
        COMMAND(customers::label_map_upsert, Sync),
        COMMAND(customers::product_add_manual, Sync),
        COMMAND(customers::product_list_manual, Sync),
        COMMAND(customers::settings_get_thresholds, Sync),
        COMMAND(customers::settings_set_thresholds, Sync),
    };
    return rows;
}

}  // namespace app
