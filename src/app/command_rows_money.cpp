/*
 * Supplies the accounting rows: the connection, the fetches, the expense mapping and the figures
 * worked out from them. The handlers all live in `money`, though some of the headers come from
 * mflink.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "money/account_diff.hpp"
#include "money/daily_sales.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/divuv_series.hpp"
#include "money/expense_mapping.hpp"
#include "mflink/link_keys.hpp"
#include "mflink/mf_oauth.hpp"
#include "mflink/mf_office.hpp"
#include "mflink/mf_sync.hpp"
#include "money/money_metrics.hpp"
#include "money/monthly_series.hpp"

namespace app {

std::span<const dispatch::Command> money_command_rows() {
    // Four of the 14 rows are Service: `mf_connect`, `mf_fetch_now`, `mf_office_info` and
    // `mf_accounts`. The rest are Sync, `mf_status` and `mf_save_credentials` among them, so the
    // shared prefix does not decide the mark.
    static const dispatch::Command rows[]{
        // money and accounting
        COMMAND(money::mf_status, Sync),
        COMMAND(money::mf_save_credentials, Sync),
        COMMAND(money::mf_connect, Service),
        COMMAND(money::mf_fetch_now, Service),
        COMMAND(money::mf_office_info, Service),
        COMMAND(money::mf_accounts, Service),
        COMMAND(money::mf_monthly_series, Sync),
        COMMAND(money::mapping_get, Sync),
        COMMAND(money::mapping_set, Sync),
        COMMAND(money::metrics_money, Sync),
        COMMAND(money::divuv_rebuild, Sync),
        COMMAND(money::divuv_series, Sync),
        COMMAND(money::divuv_account_diff, Sync),
        COMMAND(money::uriage_daily, Sync),
    };
    return rows;
}

}  // namespace app
