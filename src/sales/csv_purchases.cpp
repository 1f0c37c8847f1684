// The purchases importer: each purchase names a customer (and perhaps a
// product) that must already be stored.
#include <memory>

#include "sales/csv_importers.hpp"

namespace sales {
namespace {

struct PurchaseStatements {
    store::Stmt customer_by_email;
    store::Stmt customer_by_name;
    store::Stmt product_by_name;
    store::Stmt insert;
};

}  // namespace

std::expected<CsvImportReport, std::string> import_customer_month_csv(const store::Db& db, const CsvInput& input) {
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        auto by_email = prepare_import_stmt(db, "SELECT id FROM customer WHERE name = ?1 AND COALESCE(email,'') = ?2 LIMIT 1");
        auto by_name = prepare_import_stmt(db, "SELECT id FROM customer WHERE name = ?1 ORDER BY id LIMIT 1");
        auto product = prepare_import_stmt(db, "SELECT id FROM product WHERE name = ?1 LIMIT 1");
        auto insert = prepare_import_stmt(
            db, "INSERT OR IGNORE INTO customer_month (source, genre, customer_id, transacted_at, amount_incl, product_id, memo) "
                "VALUES (?1, 'customer', ?2, ?3, ?4, ?5, ?6)");
        for (auto* s : {&by_email, &by_name, &product, &insert})
            if (!*s) return std::unexpected(s->error());
        auto s = std::make_shared<PurchaseStatements>(PurchaseStatements{
            std::move(*by_email), std::move(*by_name), std::move(*product), std::move(*insert)});
        return [&db, &input, header, s](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            auto name = csv_cell(record, header, "name");
            if (name.empty()) return CsvRowResult::refused("name が空です");
            auto date = parse_csv_date(csv_cell(record, header, "transacted_at"));
            if (!date) return CsvRowResult::refused(date.error());
            auto amount = parse_csv_amount(csv_cell(record, header, "amount_incl"));
            if (!amount) return CsvRowResult::refused(amount.error());

            auto email = csv_cell(record, header, "email");
            auto customer = email.empty() ? query_first_id(s->customer_by_name, {std::string(name)})
                                          : query_first_id(s->customer_by_email, {std::string(name), std::string(email)});
            if (!customer) return CsvRowResult::refused("顧客検索失敗: " + customer.error());
            if (!*customer)
                return CsvRowResult::refused("顧客が customer 表に居ません（先に顧客を入れてください）: name=" +
                                             std::string(name) + " email=" + std::string(email));

            std::optional<std::int64_t> product_id;
            if (auto product_name = csv_cell(record, header, "product_name"); !product_name.empty()) {
                auto found = query_first_id(s->product_by_name, {std::string(product_name)});
                if (!found) return CsvRowResult::refused("商品検索失敗: " + found.error());
                if (!*found)
                    return CsvRowResult::refused("商品が product 表に居ません（先に商品を入れてください）: " +
                                                 std::string(product_name));
                product_id = **found;
            }
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"amount_incl", base::Json(*amount)},
                                     {"customer_id", base::Json(**customer)},
                                     {"line", base::Json(line)},
                                     {"product_id", product_id ? base::Json(*product_id) : base::Json(nullptr)},
                                     {"transacted_at", base::Json(*date)}};
            if (input.dry_run) return CsvRowResult::inserted(std::move(preview));
            auto changed = insert_changes(db, s->insert,
                                          {input.source_label, **customer, *date, *amount, integer_or_null(product_id),
                                           text_or_null(csv_cell(record, header, "memo"))});
            if (!changed) return CsvRowResult::refused("SQL: " + changed.error());
            return *changed == 1 ? CsvRowResult::inserted(std::move(preview)) : CsvRowResult::existing();
        };
    };
    return run_csv_import(db, input, {"customer_month", {"name", "transacted_at", "amount_incl"}, make_row});
}

}  // namespace sales
