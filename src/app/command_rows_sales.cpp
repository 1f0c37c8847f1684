/*
 * Supplies the sales rows: the monthly refresh, the two connections with their keys, and the CSV
 * imports. `command_table()` copies them in after the customer rows.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "sales/csv_commands.hpp"
#include "sales/csv_samples.hpp"
#include "sales/stripe_import.hpp"
#include "sales/stripe_key.hpp"
#include "sales/stripe_subs.hpp"
#include "sales/uriage_refresh.hpp"
#include "sales/utage_import.hpp"
#include "sales/utage_key.hpp"
#include "sales/utage_reconcile.hpp"

namespace app {

std::span<const dispatch::Command> sales_command_rows() {
    // Six of the 23 rows are Service: the refresh, both verifies, both fetches and
    // `stripe_subs_this_month`. Key handling, reconciling and the CSV rows are Sync. Four CSV
    // imports have two rows each, with and without `_bytes`, while `csv_import_utage_uriage_bytes`
    // has no twin; a change to one of a pair may concern the other.
    static const dispatch::Command rows[]{
        // the month's sales refreshed from UTAGE and Stripe
        COMMAND(sales::uriage_refresh, Service),
        // sales imports and connections
        COMMAND(sales::utage_save_key, Sync),
        COMMAND(sales::utage_delete_key, Sync),
        COMMAND(sales::utage_status, Sync),
        COMMAND(sales::utage_verify, Service),
        COMMAND(sales::utage_fetch, Service),
        COMMAND(sales::utage_reconcile, Sync),
        COMMAND(sales::stripe_save_key, Sync),
        COMMAND(sales::stripe_delete_key, Sync),
        COMMAND(sales::stripe_status, Sync),
        COMMAND(sales::stripe_verify, Service),
        COMMAND(sales::stripe_fetch, Service),
        COMMAND(sales::stripe_subs_this_month, Service),
        // CSV imports
        COMMAND(sales::csv_import_atmark_bytes, Sync),
        COMMAND(sales::csv_import_product_bytes, Sync),
        COMMAND(sales::csv_import_customer_bytes, Sync),
        COMMAND(sales::csv_import_customer_month_bytes, Sync),
        COMMAND(sales::csv_import_utage_uriage_bytes, Sync),
        COMMAND(sales::csv_import_atmark, Sync),
        COMMAND(sales::csv_import_product, Sync),
        COMMAND(sales::csv_import_customer, Sync),
        COMMAND(sales::csv_import_customer_month, Sync),
        COMMAND(sales::csv_sample_get, Sync),
    };
    // The view lasts as long as the static array, not just for this call.
    return rows;
}

}  // namespace app
