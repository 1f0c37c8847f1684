// The customer list and its purchases in one paragraph: counts, period,
// one-time against repeat buyers, top five, products, the spread over the
// customers' attributes, inflow sources and first-purchase months.
#include <fmt/format.h>

#include <array>
#include <tuple>

#include "advisor/context_blocks.hpp"
#include "advisor/purchase_sections.hpp"
#include "store/query.hpp"

namespace advisor {

namespace {

// The row texts the formatter makes of the readable rows; none when the
// statement cannot be prepared or fails midway, so no part lists some rows
// as if they were all.
std::vector<std::string> row_texts(const store::Db& db, std::string_view sql,
                                   const store::RowReader<std::string>& format) {
    // Both kinds of failure end in an empty list, which callers cannot tell from a query without
    // rows.
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {};
    return store::query_readable<std::string>(*stmt, format).value_or(std::vector<std::string>{});
}

// Columns from, from + 1, … as integers.
template <std::size_t N>
store::RowRead<std::array<std::int64_t, N>> integers(store::Row r, int from) {
    // The first column that cannot be read ends the loop and its error is returned, so no
    // half-filled array gets out. For example, integers<3>(r, 1) reads columns 1, 2 and 3.
    std::array<std::int64_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto v = store::read_integer(r, from + static_cast<int>(i));
        if (!v) return std::unexpected(v.error());
        out[i] = *v;
    }
    return out;
}

// Each buyer's purchase count, total and highest product layer (3 back, 2
// middle, 1 front, 0 none), from one pass over the purchase rows in table
// order. Joining the purchases to every customer through the customer index
// instead reads the rows in index order, one page fetch each, several times
// slower on a large list.
#define PER_CUSTOMER_PURCHASES                                                                                      \
    "(SELECT cm.customer_id AS cid, COUNT(*) AS n, SUM(cm.amount_incl) AS total, MAX(CASE p.layer WHEN 'back' "   \
    "THEN 3 WHEN 'middle' THEN 2 WHEN 'front' THEN 1 ELSE 0 END) AS top FROM customer_month cm NOT INDEXED LEFT " \
    "JOIN product p ON cm.product_id = p.id GROUP BY cm.customer_id)"

// "{value}{count}人" rows of a count-by-value query.
std::string counts_by_value(const store::Db& db, std::string_view sql) {
    // The query must give a text in column 0 and a count in column 1; callers wrap the text in
    // COALESCE, so that a NULL group has a label. A value LINE with count 12 becomes "LINE12人".
    return join_texts(row_texts(db, sql,
                                [](store::Row r) -> store::RowRead<std::string> {
                                    auto value = store::read_text(r, 0);
                                    if (!value) return std::unexpected(value.error());
                                    auto count = store::read_integer(r, 1);
                                    if (!count) return std::unexpected(count.error());
                                    return *value + std::to_string(*count) + "人";
                                }),
                      "・");
}

// Grouping is by customer id, so two people of the same name stay apart. The inner join leaves out
// purchases whose customer is not in the list.
std::string top_customers(const store::Db& db) {
    return join_texts(
        row_texts(db,
                  "SELECT c.name, SUM(cm.amount_incl) AS total, COUNT(*) AS cnt, COALESCE(c.dmi_position,'?'), "
                  "COALESCE(c.layer,'?'), COALESCE(c.inflow_source,'?') FROM customer_month cm JOIN customer c ON "
                  "cm.customer_id = c.id GROUP BY c.id ORDER BY total DESC LIMIT 5",
                  [](store::Row r) -> store::RowRead<std::string> {
                      auto name = store::read_text(r, 0);
                      if (!name) return std::unexpected(name.error());
                      // Column order matters here: 1 and 2 are the total and the count, and 3 to 5
                      // are the texts read in the loop below, where '?' stands for a missing
                      // value.
                      auto n = integers<2>(r, 1);
                      if (!n) return std::unexpected(n.error());
                      std::string texts[3];
                      for (int i = 0; i < 3; ++i) {
                          auto t = store::read_text(r, 3 + i);
                          if (!t) return std::unexpected(t.error());
                          texts[i] = std::move(*t);
                      }
                      return fmt::format("{}（{}円・{}件・DMi{}・{}層・{}）", *name, format_thousands((*n)[0]), (*n)[1],
                                         texts[0], texts[1], texts[2]);
                  }),
        "、");
}

// The left join keeps purchases without a matching product, which gather in one group with a NULL
// name. Grouping by name puts products that share a name together. A customer who buys one product
// twice adds 2 to 件 and 1 to 人.
std::string product_sales(const store::Db& db) {
    return join_texts(
        row_texts(db,
                  "SELECT p.name, SUM(cm.amount_incl) AS total, COUNT(*) AS cnt, COUNT(DISTINCT cm.customer_id) AS "
                  "uniq FROM customer_month cm LEFT JOIN product p ON cm.product_id = p.id GROUP BY p.name ORDER BY "
                  "total DESC",
                  [](store::Row r) -> store::RowRead<std::string> {
                      // Read as optional because of that NULL group, which is then labelled
                      // （商品なし）.
                      auto name = store::read_opt_text(r, 0);
                      if (!name) return std::unexpected(name.error());
                      auto n = integers<3>(r, 1);
                      if (!n) return std::unexpected(n.error());
                      return fmt::format("{}{}円・{}件・{}人", name->value_or("（商品なし）"), format_thousands((*n)[0]),
                                         (*n)[1], (*n)[2]);
                  }),
        "／");
}

// The joined subquery has one row per buyer, so joining it does not multiply customers and
// COUNT(*) stays a count of people. With two customers from a source, one of them having 3
// purchases of 9,000 yen together, the row shows 2人, 3件 and 9,000円; the COALESCE calls turn the
// sums of a source without buyers into 0.
std::string inflow_sales(const store::Db& db) {
    return join_texts(
        row_texts(db,
                  "SELECT COALESCE(c.inflow_source,'（未設定）'), COUNT(*) AS ppl, COALESCE(SUM(t.n),0) AS txn, "
                  "COALESCE(SUM(t.total),0) AS sales FROM customer c LEFT JOIN " PER_CUSTOMER_PURCHASES
                  " t ON t.cid = c.id GROUP BY c.inflow_source ORDER BY sales DESC",
                  [](store::Row r) -> store::RowRead<std::string> {
                      auto source = store::read_text(r, 0);
                      if (!source) return std::unexpected(source.error());
                      auto n = integers<3>(r, 1);
                      if (!n) return std::unexpected(n.error());
                      return fmt::format("{} {}人・{}件・{}円", *source, (*n)[0], (*n)[1], format_thousands((*n)[2]));
                  }),
        "／");
}

// Each customer at the highest layer he bought; a buyer of products without
// a layer is 層なし, so that 未購入 names only customers without purchases.
std::string inflow_top_layers(const store::Db& db) {
    // One line of the query result: the inflow source it belongs to and its finished text, such as
    // バック2人.
    struct Row {
        std::string inflow;
        std::string part;
    };
    std::vector<Row> rows;
    // Someone who bought both front and back products has top 3 and is counted once, under バック.
    // Sorting by inflow first keeps the rows of a source together, which the grouping loop below
    // depends on; the CASE then puts the layers from back to 未購入.
    auto stmt = store::Stmt::prepare(
        db,
        "SELECT inflow, top_layer, COUNT(*) FROM ( SELECT COALESCE(c.inflow_source,'（未設定）') AS inflow, CASE "
        "WHEN t.cid IS NULL THEN '未購入' WHEN t.top = 3 THEN 'バック' WHEN t.top = 2 THEN 'ミドル' WHEN t.top = 1 "
        "THEN 'フロント' ELSE '層なし' END AS top_layer FROM customer c LEFT JOIN " PER_CUSTOMER_PURCHASES
        " t ON t.cid = c.id ) GROUP BY inflow, top_layer ORDER BY inflow, CASE top_layer WHEN 'バック' THEN 1 WHEN "
        "'ミドル' THEN 2 WHEN 'フロント' THEN 3 WHEN '層なし' THEN 4 ELSE 5 END");
    if (stmt)
        rows = store::query_readable<Row>(*stmt, [](store::Row r) -> store::RowRead<Row> {
            auto inflow = store::read_text(r, 0);
            if (!inflow) return std::unexpected(inflow.error());
            auto layer = store::read_text(r, 1);
            if (!layer) return std::unexpected(layer.error());
            auto count = store::read_integer(r, 2);
            if (!count) return std::unexpected(count.error());
            return Row{*inflow, *layer + std::to_string(*count) + "人"};
        }).value_or(std::vector<Row>{});
    std::vector<std::string> groups;
    std::optional<std::string> current;
    std::vector<std::string> parts;
    // Turns the collected parts into one group text and empties them for the next source. It reads
    // the current source, so it may be called only once a row has been seen.
    auto close = [&] {
        groups.push_back(*current + "（" + join_texts(parts, "・") + "）");
        parts.clear();
    };
    // Rows (A, バック2人), (A, 未購入5人), (B, フロント1人) become "A（バック2人・未購入5人）／B（フロント1人）": the change from
    // A to B closes A.
    for (const auto& row : rows) {
        if (current && *current != row.inflow) close();
        current = row.inflow;
        parts.push_back(row.part);
    }
    // The last source has no following row to close it. With no rows nothing was opened, and the
    // result has no groups.
    if (current) close();
    return join_texts(groups, "／");
}

// The inner query finds each customer's earliest date, and the outer one counts customers by its
// first seven characters, so 2024-03-05 falls in 2024-03. A customer who buys in March and again
// in May counts for March alone.
std::string first_purchase_months(const store::Db& db) {
    return join_texts(row_texts(db,
                                "SELECT substr(first_dt,1,7) AS ym, COUNT(*) FROM ( SELECT customer_id, "
                                "MIN(transacted_at) AS first_dt FROM customer_month GROUP BY customer_id ) GROUP BY ym "
                                "ORDER BY ym",
                                [](store::Row r) -> store::RowRead<std::string> {
                                    auto month = store::read_text(r, 0);
                                    if (!month) return std::unexpected(month.error());
                                    auto count = store::read_integer(r, 1);
                                    if (!count) return std::unexpected(count.error());
                                    return *month + ":" + std::to_string(*count) + "人";
                                }),
                      "／");
}

std::string purchase_period(const store::Db& db) {
    using Range = std::pair<std::optional<std::string>, std::optional<std::string>>;
    auto stmt = store::Stmt::prepare(db, "SELECT MIN(transacted_at), MAX(transacted_at) FROM customer_month");
    if (!stmt) return "（取引日なし）";
    // An aggregate without GROUP BY gives one row even for an empty table, with NULL in both
    // columns, so the two ends are read as optional.
    auto range = store::query_one<Range>(*stmt, [](store::Row r) -> store::RowRead<Range> {
        auto first = store::read_opt_text(r, 0);
        if (!first) return std::unexpected(first.error());
        auto last = store::read_opt_text(r, 1);
        if (!last) return std::unexpected(last.error());
        return Range{*first, *last};
    });
    // A failed query and a missing end give the same text as a failed prepare, so the paragraph
    // has a wording for the period in each case.
    if (!range || !range->first || !range->second) return "（取引日なし）";
    return *range->first + "〜" + *range->second;
}

// Both sums are NULL together (no purchase), which reads as 0 and 0.
std::pair<std::int64_t, std::int64_t> one_time_and_repeat(const store::Db& db) {
    // The inner query gives one count per buyer: counts of 1, 1 and 4 make 2 one-time buyers and 1
    // repeat buyer. Customers without purchases have no row there and fall in neither number.
    return query_count_pair(
        db, "SELECT SUM(CASE WHEN cnt = 1 THEN 1 ELSE 0 END), SUM(CASE WHEN cnt >= 2 THEN 1 ELSE 0 END) FROM (SELECT "
            "customer_id, COUNT(*) AS cnt FROM customer_month GROUP BY customer_id)");
}

// The name is required, while price, quadrant and layer may be NULL. SQLite sorts NULL as
// smallest, so products without a price come last in this descending order.
std::string product_master(const store::Db& db) {
    return join_texts(row_texts(db, "SELECT name, price, ppm_quadrant, layer FROM product ORDER BY price DESC",
                                [](store::Row r) -> store::RowRead<std::string> {
                                    auto name = store::read_text(r, 0);
                                    if (!name) return std::unexpected(name.error());
                                    auto price = store::read_opt_integer(r, 1);
                                    if (!price) return std::unexpected(price.error());
                                    auto ppm = store::read_opt_text(r, 2);
                                    if (!ppm) return std::unexpected(ppm.error());
                                    auto layer = store::read_opt_text(r, 3);
                                    if (!layer) return std::unexpected(layer.error());
                                    // The first star on price opens the read result and the second
                                    // the optional inside. The test is for presence, so a price of
                                    // 0 is shown as a number and not as 未設定.
                                    return fmt::format("{}（{}円・PPM {}・{}層）", *name,
                                                       *price ? format_thousands(**price) : "未設定",
                                                       ppm->value_or("?"), layer->value_or("?"));
                                }),
                      "／");
}

// The purchase sections from the statements, when the purchases hold
// values the shared pass gives way on.
PurchaseSections purchase_sections_in_sql(const store::Db& db) {
    // Fills the same structure as purchase_sections does from a tally, so the block below can use
    // either. A section added to one path needs its counterpart in the other.
    PurchaseSections s;
    s.purchases = query_count(db, "SELECT COUNT(*) FROM customer_month");
    // SUM over no rows is NULL; COALESCE makes it a plain 0 for a list without purchases.
    s.total = query_count(db, "SELECT COALESCE(SUM(amount_incl),0) FROM customer_month");
    s.top = top_customers(db);
    s.products = product_sales(db);
    s.inflow = inflow_sales(db);
    s.top_layers = inflow_top_layers(db);
    s.months = first_purchase_months(db);
    s.period = purchase_period(db);
    // Assigns the pair into both fields from a single statement, so the two numbers come from the
    // same reading of the table.
    std::tie(s.once, s.repeat) = one_time_and_repeat(db);
    return s;
}

}  // namespace

// Makes the tally itself; callers that already have one use the other overload and spare the pass
// over the purchases.
Block customer_analytics_block(const store::Db& db) { return customer_analytics_block(db, tally_purchases(db)); }

Block customer_analytics_block(const store::Db& db, const std::optional<PurchaseTally>& tally) {
    const auto customers = query_count(db, "SELECT COUNT(*) FROM customer");
    // Without customers there is no paragraph, even if purchase rows exist, and none of the
    // queries below is run.
    if (customers == 0) return std::nullopt;
    // An absent tally selects the SQL path, so the purchase figures are worked out one way or the
    // other and the two are not mixed.
    const auto s = tally ? purchase_sections(*tally) : purchase_sections_in_sql(db);
    // This and the four counts after it read the customer table and are not part of the purchase
    // sections, so they run whichever path was taken. ORDER BY 2 sorts by the second column, the
    // count, with the largest group first.
    const auto by_inflow = counts_by_value(
        db, "SELECT COALESCE(inflow_source,'（未設定）'), COUNT(*) FROM customer GROUP BY inflow_source ORDER BY 2 DESC");
    const auto by_type =
        counts_by_value(db, "SELECT COALESCE(type,'（未設定）'), COUNT(*) FROM customer GROUP BY type ORDER BY 2 DESC");
    const auto by_strength = counts_by_value(
        db, "SELECT COALESCE(strength_slot,'（未設定）'), COUNT(*) FROM customer GROUP BY strength_slot ORDER BY 2 DESC");
    const auto by_layer =
        counts_by_value(db, "SELECT COALESCE(layer,'（未設定）'), COUNT(*) FROM customer GROUP BY layer ORDER BY 2 DESC");
    const auto by_dmi = counts_by_value(
        db, "SELECT COALESCE(dmi_position,'（未設定）'), COUNT(*) FROM customer GROUP BY dmi_position ORDER BY 2 DESC");
    const auto master = product_master(db);
    // The arguments follow the order of the placeholders, not the order they were computed in:
    // layer and DMi come before inflow. Many of them are strings, so swapping two would still
    // compile and put figures under the wrong label.
    return fmt::format(
        "（参考・私のお客さま：合計 {}人／取引 {}件／取引合計 {}円／取引日レンジ {}／1回のみ購入 {}人・2回以上購入 "
        "{}人。上位5人（DMi位置・層・流入経路つき）＝{}。商品別（売上・件数・購入者数）＝{}。層別＝{}。DMi位置別＝{}。"
        "流入経路別＝{}。流入経路別（人数・件数・売上）＝{}。各流入経路の到達最上位層＝{}。タイプ別＝{}。強み枠別＝{}。"
        "月別 新規獲得（各顧客の初回取引月）＝{}。商品マスター＝{}）",
        customers, s.purchases, format_thousands(s.total), s.period, s.once, s.repeat, s.top, s.products, by_layer,
        by_dmi, by_inflow, s.inflow, s.top_layers, by_type, by_strength, s.months, master);
}

}  // namespace advisor
