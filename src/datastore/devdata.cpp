#include "datastore/devdata.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json_pretty.hpp"
#include "base/json_read.hpp"
#include "base/utf8.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/expense_mapping.hpp"
#include "money/url_form.hpp"
#include "shell/identity.hpp"
#include "store/rows.hpp"

namespace datastore {

using store::MfError;

namespace {

namespace fs = std::filesystem;

// Six levels under the home folder, the last one for development data.
constexpr std::string_view kDevdataFolder = "Documents/torvanel/support/exchange/local/devdata";
constexpr std::string_view kDevdataName = "torvanel_devdata.json";

MfError db_error(const std::string& text) { return MfError::db(text); }

store::SqlValue opt(const std::optional<std::string>& v) { return v ? store::SqlValue(*v) : store::SqlValue(nullptr); }
store::SqlValue opt(const std::optional<std::int64_t>& v) { return v ? store::SqlValue(*v) : store::SqlValue(nullptr); }

template <class Row>
std::expected<std::vector<Row>, MfError> read_rows(const store::Db& db, std::string_view sql,
                                                   store::RowReader<Row> reader) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(db_error(stmt.error()));
    // A row that does not read as its record (a real number as the amount,
    // say) is left out; the rest are carried.
    return store::collect_readable_rows<Row>(*stmt, reader);
}

store::RowRead<AccountingRow> read_accounting_row(store::Row row) {
    AccountingRow r;
    auto t = [&](int pos, std::string& out) -> bool {
        auto v = store::read_text(row, pos);
        if (v) out = std::move(*v);
        return v.has_value();
    };
    auto o = [&](int pos, std::optional<std::string>& out) -> bool {
        auto v = store::read_opt_text(row, pos);
        if (v) out = std::move(*v);
        return v.has_value();
    };
    auto amount = store::read_opt_integer(row, 7);
    if (!t(0, r.source) || !t(1, r.genre) || !t(2, r.imported_at) || !t(3, r.row_type) || !o(4, r.txn_date) ||
        !o(5, r.account) || !o(6, r.sub_account) || !amount || !o(8, r.memo) || !o(9, r.raw))
        return std::unexpected(store::ReadError{store::ReadError::Kind::ColumnType, "accounting row"});
    r.amount = *amount;
    return r;
}

store::RowRead<money::MappingRow> read_mapping_row(store::Row row) {
    money::MappingRow r;
    auto id = store::read_opt_text(row, 0);
    auto name = store::read_text(row, 1);
    auto sub_id = store::read_opt_text(row, 2);
    auto sub_name = store::read_opt_text(row, 3);
    auto kind = store::read_text(row, 4);
    if (!id || !name || !sub_id || !sub_name || !kind)
        return std::unexpected(store::ReadError{store::ReadError::Kind::ColumnType, "mapping row"});
    return money::MappingRow{*id, *name, *sub_id, *sub_name, *kind};
}

store::RowRead<AxisRow> read_axis_row(store::Row row) {
    auto source = store::read_text(row, 0);
    auto genre = store::read_text(row, 1);
    auto type = store::read_text(row, 2);
    auto decided = store::read_text(row, 3);
    auto content = store::read_text(row, 4);
    auto memo = store::read_opt_text(row, 5);
    if (!source || !genre || !type || !decided || !content || !memo)
        return std::unexpected(store::ReadError{store::ReadError::Kind::ColumnType, "axis row"});
    return AxisRow{*source, *genre, *type, *decided, *content, *memo};
}

std::expected<DevData, MfError> parse_devdata(const std::string& text, const std::string& path) {
    base::JsonTextReader reader(text);
    auto data = base::read_record_text<DevData>(reader);
    if (data) {
        if (auto end = reader.finish(); !end) data = std::unexpected(end.error());
    }
    if (!data) return std::unexpected(MfError::other("中身が壊れています（" + path + "）：" + data.error()));
    return std::move(*data);
}

std::expected<void, MfError> write_rows(const store::Db& db, const DevData& data) {
    for (auto sql : {"DELETE FROM import_accounting", "DELETE FROM expense_mapping", "DELETE FROM axis"})
        if (auto r = store::run_script(db, sql); !r) return std::unexpected(db_error(r.error()));
    auto accounting = store::Stmt::prepare(
        db,
        "INSERT INTO import_accounting (source, genre, imported_at, row_type, txn_date, account, sub_account, amount, "
        "memo, raw) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    if (!accounting) return std::unexpected(db_error(accounting.error()));
    for (const auto& r : data.accounting)
        if (auto done = accounting->execute({r.source, r.genre, r.imported_at, r.row_type, opt(r.txn_date),
                                             opt(r.account), opt(r.sub_account), opt(r.amount), opt(r.memo), opt(r.raw)});
            !done)
            return std::unexpected(db_error(done.error()));
    auto mapping = store::Stmt::prepare(db,
                                        "INSERT INTO expense_mapping (account_id, account_name, sub_account_id, "
                                        "sub_account_name, kind) VALUES (?1,?2,?3,?4,?5)");
    if (!mapping) return std::unexpected(db_error(mapping.error()));
    for (const auto& r : data.mapping)
        if (auto done = mapping->execute(
                {opt(r.account_id), r.account_name, opt(r.sub_account_id), opt(r.sub_account_name), r.kind});
            !done)
            return std::unexpected(db_error(done.error()));
    auto axis = store::Stmt::prepare(
        db, "INSERT INTO axis (source, genre, axis_type, decided_at, content, memo) VALUES (?1,?2,?3,?4,?5,?6)");
    if (!axis) return std::unexpected(db_error(axis.error()));
    for (const auto& r : data.axis)
        if (auto done = axis->execute({r.source, r.genre, r.axis_type, r.decided_at, r.content, opt(r.memo)}); !done)
            return std::unexpected(db_error(done.error()));
    return {};
}

base::Json summary(const DevData& data, const std::string& path) {
    return base::JsonObject{{"accounting", data.accounting.size()}, {"app_version", data.app_version},
                            {"axis", data.axis.size()},             {"mapping", data.mapping.size()},
                            {"path", money::lossy_utf8(path)},             {"saved_at", data.saved_at}};
}

std::string chosen_path(const DevdataPathArgs& args) { return args.path ? *args.path : devdata_default_path(); }

std::expected<void, std::string> check_name(const std::string& path) {
    if (path.size() > 5 && path.ends_with(".json")) return {};
    return std::unexpected(store::message(MfError::other("開発データのファイル名は .json で終わるものにしてください（" + path + "）")));
}

}  // namespace

std::string devdata_default_path() {
    const char* home = std::getenv("HOME");
    fs::path base = home && base::is_valid_utf8(home) ? fs::path(home) : fs::path("/tmp");
    return (base / kDevdataFolder / kDevdataName).string();
}

std::expected<DevData, MfError> devdata_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(MfError::other("読めません（" + path + "）：" + std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(MfError::other("読めません（" + path + "）：" + std::strerror(errno)));
    return parse_devdata(text.str(), path);
}

std::expected<DevData, MfError> devdata_export(const store::Db& db, const std::string& path, const std::string& version) {
    DevData data{base::now_timestamp(), version, {}, {}, {}};
    auto accounting = read_rows<AccountingRow>(
        db,
        "SELECT source, genre, imported_at, row_type, txn_date, account, sub_account, amount, memo, raw FROM "
        "import_accounting ORDER BY id",
        read_accounting_row);
    if (!accounting) return std::unexpected(accounting.error());
    auto mapping = read_rows<money::MappingRow>(
        db, "SELECT account_id, account_name, sub_account_id, sub_account_name, kind FROM expense_mapping ORDER BY id",
        read_mapping_row);
    if (!mapping) return std::unexpected(mapping.error());
    auto axis = read_rows<AxisRow>(
        db, "SELECT source, genre, axis_type, decided_at, content, memo FROM axis ORDER BY id", read_axis_row);
    if (!axis) return std::unexpected(axis.error());
    data.accounting = std::move(*accounting);
    data.mapping = std::move(*mapping);
    data.axis = std::move(*axis);

    // A file already there is replaced only when it is one of ours.
    std::error_code ec;
    if (fs::exists(path, ec) && !devdata_read(path))
        return std::unexpected(MfError::other("開発データではないファイルがあるので、上書きしません（" + path + "）"));
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(MfError::other("置き場所を作れません（" + folder.string() + "）：" + ec.message()));
    }
    std::string text = base::write_json_pretty(base::to_json(data));
    // Through a temporary file: a failed write keeps the previous file.
    if (auto done = base::files::replace_file(path, text, 0600); !done)
        return std::unexpected(MfError::other("保存に失敗（" + path + "）：" + std::strerror(done.error().err)));
    return data;
}

std::expected<DevData, MfError> devdata_import(const store::Db& db, const std::string& path) {
    auto data = devdata_read(path);
    if (!data) return std::unexpected(data.error());
    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected(db_error(tx.error()));
    if (auto r = write_rows(db, *data); !r) return std::unexpected(r.error());
    if (auto r = tx->commit(); !r) return std::unexpected(db_error(r.error()));
    return data;
}

std::expected<base::Json, std::string> devdata_save(const store::AppState& state, DevdataPathArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(db.error());
    if (auto r = money::apply_expense_mapping(*db); !r) return std::unexpected(store::message(r.error()));
    std::string path = chosen_path(args);
    if (auto ok = check_name(path); !ok) return std::unexpected(ok.error());
    auto data = devdata_export(*db, path, shell::app_version());
    if (!data) return std::unexpected(store::message(data.error()));
    return summary(*data, path);
}

std::expected<base::Json, std::string> devdata_load(const store::AppState& state, DevdataPathArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(db.error());
    if (auto r = money::apply_expense_mapping(*db); !r) return std::unexpected(store::message(r.error()));
    std::string path = chosen_path(args);
    if (auto ok = check_name(path); !ok) return std::unexpected(ok.error());
    auto data = devdata_import(*db, path);
    if (!data) return std::unexpected(store::message(data.error()));
    // The loaded rows are older than the figures already stored, so the
    // figures are made anew from them now; a failed rebuild is repeated by
    // the next one.
    (void)money::rebuild_divuv(state.db_path);
    return summary(*data, path);
}

base::Json devdata_status(DevdataPathArgs args) {
    std::string path = chosen_path(args);
    auto data = devdata_read(path);
    if (!data) return base::JsonObject{{"exists", false}, {"path", money::lossy_utf8(path)}};
    auto out = summary(*data, path);
    out.as_object()["exists"] = true;
    return out;
}

}  // namespace datastore
