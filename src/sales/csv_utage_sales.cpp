// The UTAGE sales-list importer: the paid records of UTAGE's exported sales
// lists become "utage_kessai" payments with a key computed from their
// content, so the same sale from two lists is stored once.
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "sales/csv_importers.hpp"
#include "sales/csv_utage_sales.hpp"

namespace sales {
namespace {

constexpr std::string_view kModeColumn = "決済モード";

// With a mode column present, only a succeeded payment in live mode counts, so an empty mode cell
// is turned away. Without the column there is nothing to tell test payments by, and any of the
// four statuses is enough.
bool is_taken(std::string_view status, std::optional<std::string_view> mode) {
    if (mode) return status == "決済成功" && *mode == "本番モード";
    return status == "継続中" || status == "支払完了" || status == "支払成功" || status == "決済成功";
}

// One text alone stands without the separator, so "A" with an empty detail gives "A"; two empty
// texts give an empty string.
std::string product_text(std::string_view product, std::string_view detail) {
    if (!product.empty() && !detail.empty()) return std::string(product) + " / " + std::string(detail);
    return std::string(product.empty() ? detail : product);
}

// Takes plain ASCII digits only: a sign, a space or an empty text gives none, while "07" reads as
// 7. The length is checked before the loop, which keeps the sum from overflowing; the callers'
// limit of two digits means at most 99.
std::optional<int> small_number(std::string_view text, std::size_t max_digits, int max_value) {
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max_value) return std::nullopt;
    return value;
}

}  // namespace

std::string utage_clean_date_time(std::string_view cell) {
    // Trimmed before the quotes go, since outer white space would hide them from the loops, and
    // once more afterwards for white space that stood inside them.
    auto text = base::trim_unicode(cell);
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return std::string(base::trim_unicode(text));
}

std::optional<std::string> normalize_utage_date_time(std::string_view cleaned) {
    // With neither a space nor a "T" the whole text is the date, and the empty time part leaves
    // the zeros of midnight in place.
    auto space = cleaned.find_first_of(" T");
    std::string_view date_part = cleaned.substr(0, space);
    std::string_view time_part;
    if (space != std::string_view::npos) time_part = base::trim_unicode(cleaned.substr(space + 1));
    // One separator serves the whole date: a slash anywhere in it selects "/", otherwise "-" is
    // expected.
    char separator = date_part.find('/') != std::string_view::npos ? '/' : '-';
    auto date = read_calendar_date(date_part, separator);
    if (!date) return std::nullopt;
    int h = 0, m = 0, s = 0;
    if (!time_part.empty()) {
        auto first = time_part.find(':');
        if (first == std::string_view::npos) return std::nullopt;
        auto second = time_part.find(':', first + 1);
        // For "9:30" the first colon is at 1 and there is no second, so the hour is "9", the
        // minute takes all the rest and the seconds stay 0. A third colon or a zone suffix such as
        // "00Z" ends up in the seconds text, where small_number refuses it.
        auto hour = small_number(time_part.substr(0, first), 2, 23);
        auto minute = small_number(time_part.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                              : second - first - 1),
                                   2, 59);
        std::optional<int> sec = 0;
        if (second != std::string_view::npos) sec = small_number(time_part.substr(second + 1), 2, 59);
        if (!hour || !minute || !sec) return std::nullopt;
        h = *hour, m = *minute, s = *sec;
    }
    char buf[48];
    // Padding gives equal times equal text: "9:30" and "09:30:00" both become "09:30:00". The sale
    // key is hashed over this text, so an unpadded form would store the same sale twice.
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, m, s);
    return *date + buf;
}

std::string format_i64(std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Records alike in all four values get the same key, which is how a repeated sale is recognised.
// Changing the order, the separators or the normalising would give stored sales new keys, and
// importing their lists again would add them a second time. Only A to Z are lowered in the
// address, leaving other bytes as they are; the case of the product still counts.
std::string utage_sale_key(std::string_view date_time, std::int64_t amount, std::string_view email,
                           std::string_view product) {
    std::string lower(email);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // An empty address keeps its place between the bars, as in "2026-01-05 09:30:00|5000||Course".
    std::string hashed = std::string(date_time) + "|" + format_i64(amount) + "|" + lower + "|" + std::string(product);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(hashed.data(), hashed.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string key = "utage_csv_";
    base::push_hex_bytes(key, std::span<const unsigned char>(digest.data(), length), 8);
    return key;
}

// The header is handled once and the records one by one: make_row prepares the insert and returns
// the function that judges, keys and stores a single record. That function holds the database by
// reference, so the database must outlive it.
std::expected<CsvImportReport, std::string> import_utage_sales_csv(const store::Db& db, const CsvInput& input) {
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        // Yen sales carry their yen figure and rate at once, so the month
        // sums that read amount_jpy see them without waiting for an upgrade.
        auto insert = prepare_import_stmt(
            db, "INSERT OR IGNORE INTO import_payment (source, genre, imported_at, txn_id, txn_date, customer_ref, amount, "
                "product_ref, raw, currency, amount_jpy, fx_rate) "
                "VALUES ('utage_kessai', 'money', datetime('now'), ?1, ?2, ?3, ?4, ?5, ?6, 'jpy', ?4, 1.0)");
        // Parameter ?4 is bound once and fills both amount and amount_jpy, which therefore agree
        // at the fixed rate of 1.0.
        if (!insert) return std::unexpected(insert.error());
        // Shared ownership lets copies of the returned function use the same prepared statement,
        // which lives until the last copy is gone.
        auto stmt = std::make_shared<store::Stmt>(std::move(*insert));
        // Decided from the header and not from the cell, so that an empty mode cell stays distinct
        // from a list that has no such column.
        const bool has_mode = header.contains(std::string(kModeColumn));
        return [&db, header, stmt, has_mode](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            auto status = csv_cell(record, header, "ステータス");
            auto mode = csv_cell(record, header, kModeColumn);
            // Records UTAGE does not count as paid are passed over, not refused.
            if (!is_taken(status, has_mode ? std::optional(mode) : std::nullopt)) return CsvRowResult::passed_over();

            // Reached only by paid records: an unreadable date or amount in an unpaid one is
            // passed over with it and not reported as refused.
            auto date_cell = csv_cell(record, header, "売上日時");
            auto date_time = normalize_utage_date_time(utage_clean_date_time(date_cell));
            if (!date_time) return CsvRowResult::refused("売上日時が読めません（" + quoted_cell(date_cell) + "）");
            auto amount_cell = csv_cell(record, header, "金額");
            auto amount = parse_csv_amount(amount_cell);
            if (!amount)
                return CsvRowResult::refused("金額が読めません（" + quoted_cell(amount_cell) + "・" + amount.error() + "）");
            if (*amount <= 0) return CsvRowResult::refused("金額が 0 円以下（" + format_i64(*amount) + "）");

            auto email = csv_cell(record, header, "メールアドレス");
            std::string product = product_text(csv_cell(record, header, "商品"), csv_cell(record, header, "商品詳細"));
            std::string key = utage_sale_key(*date_time, *amount, email, product);
            // The row stores only the day, the first ten characters, while the key above was made
            // with the full time; two equal purchases at 09:30 and 10:15 of one day thus stay two
            // payments.
            std::string date = date_time->substr(0, 10);
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"amount", base::Json(*amount)},
                                     {"date", base::Json(date)},
                                     {"email", base::Json(std::string(email))},
                                     {"line", base::Json(line)},
                                     {"mode", base::Json(std::string(mode))},
                                     {"name", base::Json(std::string(csv_cell(record, header, "名前")))},
                                     {"product", base::Json(product)},
                                     {"status", base::Json(std::string(status))},
                                     {"txn_id", base::Json(key)}};
            // The preview shows the first records taken, stored before or not.
            auto changed = insert_changes(db, *stmt,
                                          {key, date, text_or_null(email), *amount, text_or_null(std::string_view(product)), join_cells(record)});
            if (!changed) return CsvRowResult::refused("SQL: " + changed.error());
            // OR IGNORE turns a clash with a stored row into zero changes and not an error, so a
            // count other than 1 means the sale was already there.
            CsvRowResult result = *changed == 1 ? CsvRowResult::inserted({}) : CsvRowResult::existing();
            result.preview = std::move(preview);
            return result;
        };
    };
    // The mode column is not demanded here because is_taken has its own rule for lists without it.
    return run_csv_import(db, input, {"import_payment", {"売上日時", "金額", "ステータス"}, make_row});
}

}  // namespace sales
