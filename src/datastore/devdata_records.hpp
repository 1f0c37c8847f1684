// The developer data file's records: the accounting rows, the account
// classification and the decision rows of one database, carried to another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/record_fields.hpp"
#include "money/mapping_row.hpp"

namespace datastore {

// An accounting amount as its column holds it: whole yen, or the real number
// that a hand-edited or developer-loaded row left there. Carried as it is, so
// that a save keeps every row and a load gives it back unchanged.
struct StoredAmount {
    std::variant<std::int64_t, double> value;
    friend bool operator==(const StoredAmount&, const StoredAmount&) = default;

    // A JSON integer, or a number written with a fraction (which the reader
    // has already checked to be finite); anything else is refused as an i64.
    static base::Read<StoredAmount> read_json(const base::Json& json) {
        if (json.is_double()) return StoredAmount{std::get<double>(json.value)};
        auto whole = base::read_i64(json);
        if (!whole) return std::unexpected(whole.error());
        return StoredAmount{*whole};
    }
};

inline base::Json to_json(const StoredAmount& amount) {
    return std::visit([](auto v) { return base::Json(v); }, amount.value);
}

// One `import_accounting` row; the NOT NULL columns are required.
struct AccountingRow {
    std::string source;
    std::string genre;
    std::string imported_at;
    std::string row_type;
    std::optional<std::string> txn_date;
    std::optional<std::string> account;
    std::optional<std::string> sub_account;
    std::optional<StoredAmount> amount;
    std::optional<std::string> memo;
    std::optional<std::string> raw;
    friend bool operator==(const AccountingRow&, const AccountingRow&) = default;

    DESCRIBE_RECORD(AccountingRow, source, genre, imported_at, row_type, txn_date, account, sub_account, amount, memo,
                    raw);
};

inline base::Json to_json(const AccountingRow& row) { return base::fields_to_json(row); }

// One `axis` row.
struct AxisRow {
    std::string source;
    std::string genre;
    std::string axis_type;
    std::string decided_at;
    std::string content;
    std::optional<std::string> memo;
    friend bool operator==(const AxisRow&, const AxisRow&) = default;

    DESCRIBE_RECORD(AxisRow, source, genre, axis_type, decided_at, content, memo);
};

inline base::Json to_json(const AxisRow& row) { return base::fields_to_json(row); }

struct DevData {
    std::string saved_at;
    std::string app_version;
    std::vector<AccountingRow> accounting;
    std::vector<money::MappingRow> mapping;
    std::vector<AxisRow> axis;

    DESCRIBE_RECORD(DevData, saved_at, app_version, accounting, mapping, axis);
};

}  // namespace datastore
