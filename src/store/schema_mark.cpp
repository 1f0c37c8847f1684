#include "store/schema_mark.hpp"

#include <string>

#include "store/query.hpp"

namespace store {

namespace {

// The mark's value, built in SQL so that the counter read and the write are
// one statement.
constexpr std::string_view kMarkValue = "?1 || '@' || (SELECT schema_version FROM pragma_schema_version)";

}  // namespace

bool schema_marked_done(const Db& db, std::string_view steps) {
    auto same = query_scalar(db, "SELECT value = " + std::string(kMarkValue) + " FROM app_meta WHERE key = 'schema_done'",
                             {std::string(steps)}, read_integer);
    return same && *same == 1;
}

void mark_schema_done(const Db& db, std::string_view steps) {
    (void)execute_with_params(
        db, "INSERT OR REPLACE INTO app_meta (key, value) SELECT 'schema_done', " + std::string(kMarkValue),
        {std::string(steps)});
}

}  // namespace store
