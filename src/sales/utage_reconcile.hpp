// UTAGE's own month totals set beside the imported UTAGE sales month by
// month: each month's status, the totals and one verdict sentence. The
// retired UTAGE payment sources stay out and are only named in a note.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "sales/origin_month.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace sales {

struct UtageReconcileRow {
    std::string ym;
    std::int64_t origin_count = 0;
    std::int64_t origin_amount = 0;
    std::int64_t imported_count = 0;
    std::int64_t imported_amount = 0;
    std::int64_t diff_count = 0;
    std::int64_t diff_amount = 0;
    std::string status;
    DESCRIBE_RECORD(UtageReconcileRow, ym, origin_count, origin_amount, imported_count, imported_amount, diff_count,
                    diff_amount, status);
};

inline base::Json to_json(const UtageReconcileRow& row) { return base::fields_to_json(row); }

struct UtageReconcile {
    std::string as_of;
    std::vector<UtageReconcileRow> rows;
    std::int64_t total_origin_count = 0;
    std::int64_t total_origin_amount = 0;
    std::int64_t total_imported_count = 0;
    std::int64_t total_imported_amount = 0;
    std::int64_t total_diff_count = 0;
    std::int64_t total_diff_amount = 0;
    std::string verdict;
    std::string imported_source_note;
    DESCRIBE_RECORD(UtageReconcile, as_of, rows, total_origin_count, total_origin_amount, total_imported_count,
                    total_imported_amount, total_diff_count, total_diff_amount, verdict, imported_source_note);
};

// "match", "short", "over", "zero" or "only_imported".
std::string reconcile_status(std::int64_t origin_count, std::int64_t imported_count, std::int64_t diff_count,
                             std::int64_t diff_amount);

std::expected<UtageReconcile, std::string> reconcile_utage_months(const store::Db& db,
                                                                  const std::vector<OriginMonth>& origin);

struct UtageReconcileArgs {
    std::vector<OriginMonth> origin;
    DESCRIBE_ARGS(UtageReconcileArgs, origin);
};

std::expected<UtageReconcile, std::string> utage_reconcile(const store::AppState& state, UtageReconcileArgs args);

}  // namespace sales
