// The accounts that moved most in one month: each expense account's DIVUV
// amount of the month against its average over the up to 12 DIVUV months
// before it ("費目の差" of the monthly screen).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace money {

// {month, months_avg, rows}: at most 5 rows {account, avg, cur, diff},
// largest absolute diff first; the database's message when the month's
// sums or the earlier months cannot be asked for.
std::expected<base::Json, std::string> account_diff_rows(const store::Db& db, const std::string& month);

struct DivuvAccountDiffArgs {
    std::string month;
    DESCRIBE_ARGS(DivuvAccountDiffArgs, month);
};

std::expected<base::Json, std::string> divuv_account_diff(const store::AppState& state, DivuvAccountDiffArgs args);

}  // namespace money
