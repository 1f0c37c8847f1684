/*
 * Registers with an SQLite connection a one-argument scalar function that rounds REAL values to
 * integers and hands values of other types back unchanged.
 */
#include "store/yen_function.hpp"

#include "base/rounding.hpp"

namespace store {

namespace {

void whole_yen_value(sqlite3_context* context, int, sqlite3_value** args) {
    // NULL takes this branch and stays NULL, so SUM skips it instead of adding a zero.
    if (sqlite3_value_type(args[0]) != SQLITE_FLOAT) {
        sqlite3_result_value(context, args[0]);
        return;
    }
    sqlite3_result_int64(context, base::whole_yen(sqlite3_value_double(args[0])));
}

}  // namespace

int add_whole_yen_function(sqlite3* handle) {
    return sqlite3_create_function_v2(handle, kWholeYenFunction, 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      whole_yen_value, nullptr, nullptr, nullptr);
}

}  // namespace store
