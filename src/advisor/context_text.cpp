/*
 * Gives the context blocks their shared helpers: small SQL readers that answer a plain value, and
 * writers for numbers, labels and joined texts. The readers fold a failed prepare, a failed step
 * and a missing row into none or 0, so a block can use the result without error handling but
 * cannot tell a failure from an empty table. No state is kept between calls.
 */
#include "advisor/context_text.hpp"

#include <fmt/format.h>

#include "store/query.hpp"

namespace advisor {

std::string format_thousands_unsigned(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is at i = 1 (six left) and i = 4 (three left), giving 1,234,567; the i > 0 test keeps 123
    // from becoming ,123.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::string payment_source_label(std::string_view code) {
    if (code == "stripe") return "Stripe";
    if (code == "paypal") return "PayPal";
    if (code == "square") return "Square";
    if (code == "utage_kessai" || code == "utage") return "UTAGE";
    return std::string(code);
}

std::optional<std::string> query_optional_text(const store::Db& db, std::string_view sql) {
    // The value is itself optional, so a failure and a NULL end up as the same none.
    return store::query_scalar(db, sql, {}, store::read_opt_text).value_or(std::nullopt);
}

std::pair<std::optional<std::string>, std::optional<std::string>> query_text_pair(const store::Db& db,
                                                                                  std::string_view sql) {
    using Texts = std::pair<std::optional<std::string>, std::optional<std::string>>;
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {};
    auto texts = store::query_one<Texts>(*stmt, [](store::Row r) -> store::RowRead<Texts> {
        // Each column is judged alone: if one cannot be read, the other is still returned.
        auto a = store::read_opt_text(r, 0);
        auto b = store::read_opt_text(r, 1);
        return Texts{a ? *a : std::nullopt, b ? *b : std::nullopt};
    });
    return texts ? *texts : Texts{};
}

std::int64_t query_count(const store::Db& db, std::string_view sql) {
    return store::query_scalar(db, sql, {}, store::read_integer).value_or(0);
}

std::pair<std::int64_t, std::int64_t> query_count_pair(const store::Db& db, std::string_view sql) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {0, 0};
    auto pair = store::query_one<Pair>(*stmt, [](store::Row r) -> store::RowRead<Pair> {
        // Unlike the text pair, one unreadable column fails the row, and the caller gets 0 and 0
        // instead of half a result.
        auto a = store::read_integer(r, 0);
        if (!a) return std::unexpected(a.error());
        auto b = store::read_integer(r, 1);
        if (!b) return std::unexpected(b.error());
        return Pair{*a, *b};
    });
    return pair ? *pair : Pair{0, 0};
}

std::int64_t table_row_count(const store::Db& db, CountedTable table) {
    switch (table) {
        case CountedTable::Customer: return query_count(db, "SELECT COUNT(*) FROM customer");
        case CountedTable::ImportMarketing: return query_count(db, "SELECT COUNT(*) FROM import_marketing");
        case CountedTable::Product: return query_count(db, "SELECT COUNT(*) FROM product");
        case CountedTable::ImportPayment: return query_count(db, "SELECT COUNT(*) FROM import_payment");
    }
    return 0;
}

std::string_view column_text(sqlite3_stmt* row, int col) {
    // Braces evaluate from left to right, so the text is fetched before its byte length, the order
    // SQLite asks for. The view lasts only until the statement steps on or is finalized; copy it
    // to keep it.
    return {reinterpret_cast<const char*>(sqlite3_column_text(row, col)),
            static_cast<std::size_t>(sqlite3_column_bytes(row, col))};
}

std::string join_texts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string with_payment_filter(std::string_view head, std::string_view tail) {
    // No spaces are added around the filter, so the head must end in one and a tail must begin
    // with one.
    std::string sql(head);
    sql.append(kPaymentFilter).append(tail);
    return sql;
}

}  // namespace advisor
