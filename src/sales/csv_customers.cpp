// The customer importer: customers by name and e-mail, and one aggregated
// purchase row per customer for its cumulative total, unless purchases of
// his own are stored (csv_aggregates.hpp). A known customer whose first date
// or total the file changes is counted updated.
#include <memory>

#include "sales/csv_aggregates.hpp"
#include "sales/csv_importers.hpp"

namespace sales {
namespace {

constexpr std::string_view kAttributeColumns[] = {"name_kana", "email",         "inflow_source", "assignee",
                                                  "dmi_position", "layer",      "type",          "strength_slot",
                                                  "kuchiguse"};

struct CustomerStatements {
    store::Stmt insert_customer;
    store::Stmt earlier_first_paid;
    store::Stmt find_customer;
    store::Stmt drop_other_aggregate;
    store::Stmt insert_aggregate;
    AggregateReplacer replacer;
};

std::expected<std::shared_ptr<CustomerStatements>, std::string> prepare(const store::Db& db) {
    auto insert_customer = prepare_import_stmt(
        db, "INSERT OR IGNORE INTO customer (source, genre, name, name_kana, email, inflow_source, assignee, dmi_position, "
            "layer, type, strength_slot, kuchiguse, first_paid_at) "
            "VALUES (?1, 'customer', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    // Only an earlier (or a first) date moves the stored one; a customer
    // whose date stays is not touched, so that the rows changed say whether
    // it moved.
    auto earlier = prepare_import_stmt(
        db, "UPDATE customer SET first_paid_at = ?1 WHERE name = ?2 AND COALESCE(email,'') = COALESCE(?3,'') "
            "AND (first_paid_at IS NULL OR first_paid_at = '' OR ?1 < first_paid_at)");
    auto find = prepare_import_stmt(db, "SELECT id FROM customer WHERE name = ?1 AND COALESCE(email,'') = COALESCE(?2,'') LIMIT 1");
    // The importer keeps one aggregated row per customer: a file with a new
    // total or first date replaces the old row instead of adding a second
    // one that would count the customer's total twice.
    auto drop = prepare_import_stmt(db, "DELETE FROM customer_month WHERE customer_id = ?1 AND " +
                                            aggregate_row_condition(2) + " AND NOT (transacted_at = ?3 AND amount_incl = ?4)");
    auto aggregate = prepare_import_stmt(
        db, "INSERT OR IGNORE INTO customer_month (source, genre, customer_id, transacted_at, amount_incl, product_id, memo) "
            "VALUES (?1, 'customer', ?2, ?3, ?4, NULL, ?5)");
    for (auto* s : {&insert_customer, &earlier, &find, &drop, &aggregate})
        if (!*s) return std::unexpected(s->error());
    auto replacer = AggregateReplacer::prepare(db);
    if (!replacer) return std::unexpected(replacer.error());
    return std::make_shared<CustomerStatements>(CustomerStatements{std::move(*insert_customer), std::move(*earlier),
                                                                   std::move(*find), std::move(*drop),
                                                                   std::move(*aggregate), std::move(*replacer)});
}

// The stored customer's id, when there is one; none on a failed lookup too.
std::optional<std::int64_t> stored_customer(CustomerStatements& s, std::string_view name, const store::SqlValue& email) {
    auto found = query_first_id(s.find_customer, {std::string(name), email});
    return found ? *found : std::nullopt;
}

// The customer's aggregated row as the file gives it, unless purchases of
// his own are stored: whether that changed a stored row. Failures here are
// not the record's: the customer itself is in.
bool store_aggregate(const store::Db& db, CustomerStatements& s, const std::string& source, std::int64_t id,
                     const std::string& first_paid_at, std::int64_t total) {
    if (!s.replacer.total_may_stand(id)) return false;
    auto dropped = insert_changes(db, s.drop_other_aggregate, {id, std::string(kAggregateMemo), first_paid_at, total});
    auto added =
        insert_changes(db, s.insert_aggregate, {source, id, first_paid_at, total, std::string(kAggregateMemo)});
    if (added && *added > 0) s.replacer.total_stored();
    return dropped.value_or(0) > 0 || added.value_or(0) > 0;
}

}  // namespace

std::expected<CsvImportReport, std::string> import_customer_csv(const store::Db& db, const CsvInput& input) {
    std::shared_ptr<CustomerStatements> kept;
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        auto statements = prepare(db);
        if (!statements) return std::unexpected(statements.error());
        kept = *statements;
        return [&db, &input, header, s = *statements](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            auto name = csv_name_cell(record, header, "name");
            if (name.empty()) return CsvRowResult::refused("name が空です");
            std::optional<std::string> first_paid_at;
            if (auto cell = csv_cell(record, header, "first_paid_at"); !cell.empty()) {
                auto date = parse_csv_date(cell);
                if (!date) return CsvRowResult::refused("first_paid_at の日付が読めません：" + date.error());
                first_paid_at = *date;
            }
            std::optional<std::int64_t> total;
            if (auto cell = csv_cell(record, header, "total_paid_amount"); !cell.empty()) {
                auto amount = parse_csv_amount(cell);
                if (!amount) return CsvRowResult::refused("total_paid_amount の金額が読めません：" + amount.error());
                total = *amount;
            }
            auto email = csv_cell(record, header, "email");
            auto layer = csv_cell(record, header, "layer");
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"email", base::Json(std::string(email))},
                                     {"layer", base::Json(std::string(layer))},
                                     {"line", base::Json(line)},
                                     {"name", base::Json(std::string(name))}};
            store::SqlValue email_value = text_or_null(email);
            std::vector<store::SqlValue> values{input.source_label, std::string(name)};
            for (auto column : kAttributeColumns) values.push_back(text_or_null(csv_cell(record, header, column)));
            values.push_back(optional_text(first_paid_at));
            auto changed = insert_changes(db, s->insert_customer, values);
            if (!changed) return CsvRowResult::refused("SQL: " + changed.error());

            const bool inserted = *changed == 1;
            // Nothing else of a known customer changes: the file's attributes
            // never overwrite his.
            bool moved = false;
            if (!inserted && first_paid_at)
                moved = insert_changes(db, s->earlier_first_paid, {*first_paid_at, std::string(name), email_value})
                            .value_or(0) > 0;
            bool total_changed = false;
            if (first_paid_at && total && *total > 0)
                if (auto id = stored_customer(*s, name, email_value))
                    total_changed = store_aggregate(db, *s, input.source_label, *id, *first_paid_at, *total);

            CsvRowResult result = CsvRowResult::existing();
            if (inserted)
                result = CsvRowResult::inserted(std::nullopt);
            else if (moved || total_changed)
                result = CsvRowResult::updated();
            // A dry run shows every record that passed its checks, an import
            // the customers it added, with their date and total.
            if (preview && inserted && !input.dry_run) {
                (*preview)["first_paid_at"] = first_paid_at ? base::Json(*first_paid_at) : base::Json(nullptr);
                (*preview)["total_paid_amount"] = total ? base::Json(*total) : base::Json(nullptr);
            }
            if (inserted || input.dry_run) result.preview = std::move(preview);
            return result;
        };
    };
    auto report = run_csv_import(db, input, {"customer", {"name"}, make_row});
    if (report && kept) report->replaced_aggregates = kept->replacer.replaced();
    return report;
}

}  // namespace sales
