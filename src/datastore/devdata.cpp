/*
 * Saves import_accounting, expense_mapping and axis to one JSON file and loads them back by
 * replacing the whole content of those tables. A save reads all rows into a DevData before it
 * touches the disk, and a load parses the whole file before it begins its transaction. Columns are
 * matched by position: each SELECT in devdata_export goes with one read function, and write_rows
 * binds in the order of its column lists. The ids are used only for sorting and are not saved. The
 * commands add the choice of path, the name check and the JSON summary.
 */
#include "datastore/devdata.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/regular_file.hpp"
#include "base/json_pretty.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/expense_mapping.hpp"
#include "net/url_form.hpp"
#include "sample/own_data.hpp"
#include "shell/identity.hpp"
#include "store/query.hpp"

namespace datastore {

using store::Error;

namespace {

namespace fs = std::filesystem;

// Six levels under the home folder, the last one for development data.
constexpr std::string_view kDevdataFolder = "Documents/torvanel/support/exchange/local/devdata";
constexpr std::string_view kDevdataName = "torvanel_devdata.json";

store::SqlValue opt(const std::optional<std::string>& v) { return v ? store::SqlValue(*v) : store::SqlValue(nullptr); }
// The visit passes on whichever number type the amount holds, so a whole number is bound as an
// integer and does not pass through a double.
store::SqlValue opt(const std::optional<StoredAmount>& v) {
    if (!v) return nullptr;
    return std::visit([](auto n) { return store::SqlValue(n); }, v->value);
}

// Every row of the table in the reader's record. A row that cannot be read
// (a blob where a text belongs, say) fails the save: the file's load
// replaces the whole table, so a row left out would be lost for good.
template <class Row>
std::expected<std::vector<Row>, Error> read_rows(const store::Db& db, std::string_view table, std::string_view sql,
                                                 store::RowReader<Row> reader) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Row> out;
    for (;;) {
        auto more = stmt->next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        // The Row only points at the statement, so the reader must copy what it needs before the
        // next call of next_row.
        auto read = reader(store::Row{stmt->get()});
        // The number in the message is the row's place in the query's order, not its id: with two
        // rows already accepted, the failing one is reported as 3.
        if (!read)
            return std::unexpected(Error::other("書き出せない行があります（" + std::string(table) + " の " +
                                                  std::to_string(out.size() + 1) + " 行目：" + read.error().detail + "）"));
        out.push_back(std::move(*read));
    }
}

// Column reads into one record: each read lands in its field until one
// fails, and that first failure is kept.
struct FieldReads {
    // Use it by reading every column and then calling done once. The fields are written through
    // references into the caller's record, which is why done is handed that record at the end.
    store::Row row;
    std::optional<store::Error> fault;

    template <class T, class Out>
    void keep(store::RowRead<T> read, Out& out) {
        // Later columns are still read after a failure, but their results are dropped, so the
        // message names the first bad column.
        if (fault) return;
        if (read) out = std::move(*read);
        else fault = std::move(read.error());
    }
    void text(int pos, std::string& out) { keep(store::read_text(row, pos), out); }
    void opt_text(int pos, std::optional<std::string>& out) { keep(store::read_opt_text(row, pos), out); }
    template <class R>
    store::RowRead<R> done(R record) {
        // After a failure the record is only partly filled, so it must not leave except through
        // this check.
        if (fault) return std::unexpected(std::move(*fault));
        return record;
    }
};

// The amount as its column holds it, a whole number or a real one; an
// infinity, which the file cannot carry, is refused.
store::RowRead<std::optional<StoredAmount>> read_amount(store::Row row, int pos) {
    // Anything but a real takes the integer path, where NULL becomes an absent amount and not an
    // error. An amount stored as the integer 1500 stays whole, while a stored 1500.5 goes to the
    // real read below.
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_FLOAT) {
        auto whole = store::read_opt_integer(row, pos);
        if (!whole) return std::unexpected(whole.error());
        if (!*whole) return std::nullopt;
        return StoredAmount{**whole};
    }
    auto real = store::read_real(row, pos);
    if (!real) return std::unexpected(real.error());
    if (!std::isfinite(*real))
        return std::unexpected(store::Error{store::Error::Kind::Conversion,
                                                "no finite number at index: " + std::to_string(pos) + ", name: amount"});
    return StoredAmount{*real};
}

// The positions follow the accounting SELECT in devdata_export; a column inserted there shifts
// every later number here.
store::RowRead<AccountingRow> read_accounting_row(store::Row row) {
    AccountingRow r;
    FieldReads f{row, {}};
    f.text(0, r.source);
    f.text(1, r.genre);
    f.text(2, r.imported_at);
    f.text(3, r.row_type);
    f.opt_text(4, r.txn_date);
    f.opt_text(5, r.account);
    f.opt_text(6, r.sub_account);
    f.keep(read_amount(row, 7), r.amount);
    f.opt_text(8, r.memo);
    f.opt_text(9, r.raw);
    return f.done(std::move(r));
}

store::RowRead<money::MappingRow> read_mapping_row(store::Row row) {
    money::MappingRow r;
    FieldReads f{row, {}};
    f.opt_text(0, r.account_id);
    f.text(1, r.account_name);
    f.opt_text(2, r.sub_account_id);
    f.opt_text(3, r.sub_account_name);
    f.text(4, r.kind);
    return f.done(std::move(r));
}

store::RowRead<AxisRow> read_axis_row(store::Row row) {
    AxisRow r;
    FieldReads f{row, {}};
    f.text(0, r.source);
    f.text(1, r.genre);
    f.text(2, r.axis_type);
    f.text(3, r.decided_at);
    f.text(4, r.content);
    f.opt_text(5, r.memo);
    return f.done(std::move(r));
}

std::expected<DevData, Error> parse_devdata(const std::string& text, const std::string& path) {
    base::JsonTextReader reader(text);
    auto data = base::read_record_text<DevData>(reader);
    if (data) {
        // The end of the text is checked only once a record was read. A failure here replaces the
        // record, so both kinds of damage leave through the one message below.
        if (auto end = reader.finish(); !end) data = std::unexpected(end.error());
    }
    if (!data) return std::unexpected(Error::other("中身が壊れています（" + path + "）：" + data.error()));
    return std::move(*data);
}

// Needs a transaction opened by the caller: the tables are emptied first, so a failed insert would
// otherwise leave them empty or half filled.
std::expected<void, Error> write_rows(const store::Db& db, const DevData& data) {
    for (auto sql : {"DELETE FROM import_accounting", "DELETE FROM expense_mapping", "DELETE FROM axis"})
        if (auto r = store::run_script(db, sql); !r) return std::unexpected(r.error());
    // Prepared once and run for each row, like the two inserts after it. Rows go in as the file
    // lists them, which is the id order they were saved in.
    auto accounting = store::Stmt::prepare(
        db,
        "INSERT INTO import_accounting (source, genre, imported_at, row_type, txn_date, account, sub_account, amount, "
        "memo, raw) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    if (!accounting) return std::unexpected(accounting.error());
    for (const auto& r : data.accounting)
        if (auto done = accounting->execute({r.source, r.genre, r.imported_at, r.row_type, opt(r.txn_date),
                                             opt(r.account), opt(r.sub_account), opt(r.amount), opt(r.memo), opt(r.raw)});
            !done)
            return std::unexpected(done.error());
    auto mapping = store::Stmt::prepare(db,
                                        "INSERT INTO expense_mapping (account_id, account_name, sub_account_id, "
                                        "sub_account_name, kind) VALUES (?1,?2,?3,?4,?5)");
    if (!mapping) return std::unexpected(mapping.error());
    for (const auto& r : data.mapping)
        if (auto done = mapping->execute(
                {opt(r.account_id), r.account_name, opt(r.sub_account_id), opt(r.sub_account_name), r.kind});
            !done)
            return std::unexpected(done.error());
    auto axis = store::Stmt::prepare(
        db, "INSERT INTO axis (source, genre, axis_type, decided_at, content, memo) VALUES (?1,?2,?3,?4,?5,?6)");
    if (!axis) return std::unexpected(axis.error());
    for (const auto& r : data.axis)
        if (auto done = axis->execute({r.source, r.genre, r.axis_type, r.decided_at, r.content, opt(r.memo)}); !done)
            return std::unexpected(done.error());
    return {};
}

// The counts come from the rows in memory. A path may hold bytes that are not UTF-8, which JSON
// text cannot carry, so it is converted for display only.
base::Json summary(const DevData& data, const std::string& path) {
    return base::JsonObject{{"accounting", data.accounting.size()}, {"app_version", data.app_version},
                            {"axis", data.axis.size()},             {"mapping", data.mapping.size()},
                            {"path", net::lossy_utf8(path)},        {"saved_at", data.saved_at}};
}

std::string chosen_path(const DevdataPathArgs& args) { return args.path ? *args.path : devdata_default_path(); }

std::expected<void, std::string> check_name(const std::string& path) {
    // The length test refuses a bare ".json", which is exactly five bytes, while "a.json" passes.
    // The ending is compared byte for byte, so "a.JSON" is refused.
    if (path.size() > 5 && path.ends_with(".json")) return {};
    return std::unexpected(store::message(Error::other("開発データのファイル名は .json で終わるものにしてください（" + path + "）")));
}

}  // namespace

std::string devdata_default_path() {
    const char* home = std::getenv("HOME");
    // A HOME that is unset or not valid UTF-8 puts the file under /tmp, so this function gives a
    // path without having to report an error.
    fs::path base = home && base::is_valid_utf8(home) ? fs::path(home) : fs::path("/tmp");
    return (base / kDevdataFolder / kDevdataName).string();
}

// Besides loading, this serves as the test of whether a file is development data: devdata_export
// and devdata_status both go by whether it succeeds.
std::expected<DevData, Error> devdata_read(const std::string& path) {
    auto text = base::files::read_regular_file(path, base::files::Links::follow);
    if (!text)
        return std::unexpected(Error::other("読めません（" + path + "）：" + base::files::failure_text(text.error())));
    return parse_devdata(*text, path);
}

std::expected<DevData, Error> devdata_export(const store::Db& db, const std::string& path, const std::string& version) {
    // The time of saving is fixed before the tables are read. The lists start empty and are filled
    // only after all three reads have succeeded.
    DevData data{base::now_timestamp(), version, {}, {}, {}};
    auto accounting = read_rows<AccountingRow>(
        db, "import_accounting",
        "SELECT source, genre, imported_at, row_type, txn_date, account, sub_account, amount, memo, raw FROM "
        "import_accounting ORDER BY id",
        read_accounting_row);
    if (!accounting) return std::unexpected(accounting.error());
    auto mapping = read_rows<money::MappingRow>(
        db, "expense_mapping",
        "SELECT account_id, account_name, sub_account_id, sub_account_name, kind FROM expense_mapping ORDER BY id",
        read_mapping_row);
    if (!mapping) return std::unexpected(mapping.error());
    auto axis = read_rows<AxisRow>(
        db, "axis", "SELECT source, genre, axis_type, decided_at, content, memo FROM axis ORDER BY id", read_axis_row);
    if (!axis) return std::unexpected(axis.error());
    data.accounting = std::move(*accounting);
    data.mapping = std::move(*mapping);
    data.axis = std::move(*axis);

    // A file already there is replaced only when it is one of ours.
    std::error_code ec;
    // A file counts as ours only if it parses completely, so a damaged development file is also
    // refused and stays where it is.
    if (fs::exists(path, ec) && !devdata_read(path))
        return std::unexpected(Error::other("開発データではないファイルがあるので、上書きしません（" + path + "）"));
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "a.json" has no parent folder, and creating an empty path would be an
    // error; the file then goes into the working directory.
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(Error::other("置き場所を作れません（" + folder.string() + "）：" + ec.message()));
    }
    std::string text = base::write_json_pretty(base::to_json(data));
    // Through a temporary file: a failed write keeps the previous file.
    if (auto done = base::files::replace_file(path, text, 0600); !done)
        return std::unexpected(Error::other("保存に失敗（" + path + "）：" + std::strerror(done.error().err)));
    return data;
}

std::expected<DevdataLoad, Error> devdata_import(const store::Db& db, const std::string& path) {
    // Read before the transaction begins, so a missing or damaged file takes no lock and changes
    // no row.
    auto data = devdata_read(path);
    if (!data) return std::unexpected(data.error());
    // Immediate mode takes SQLite's write lock at once, so no other connection can write between
    // the end of the sample and the new rows.
    auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto sample_end = sample::end_sample_for_own_rows(db);
    if (!sample_end) return std::unexpected(Error::other("サンプルデータを消せません：" + sample_end.error()));
    if (auto r = write_rows(db, *data); !r) return std::unexpected(r.error());
    // There is no commit in this function itself: the transaction is handed over here with the
    // value from end_sample_for_own_rows. The two sample calls are a pair and must stay on either
    // side of the write.
    auto removed = sample::finish_own_write(db, *tx, *sample_end);
    if (!removed) return std::unexpected(removed.error());
    return DevdataLoad{std::move(*data), *removed};
}

std::expected<base::Json, std::string> devdata_save(const store::AppState& state, DevdataPathArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Runs before the export, so the file holds expense_mapping as this call leaves it.
    if (auto r = money::apply_expense_mapping(*db); !r) return std::unexpected(store::message(r.error()));
    std::string path = chosen_path(args);
    // Checked before anything is written. The default path passes as well, since its file name
    // ends in .json.
    if (auto ok = check_name(path); !ok) return std::unexpected(ok.error());
    auto data = devdata_export(*db, path, shell::app_version());
    if (!data) return std::unexpected(store::message(data.error()));
    return summary(*data, path);
}

std::expected<base::Json, std::string> devdata_load(const store::AppState& state, DevdataPathArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    if (auto r = money::apply_expense_mapping(*db); !r) return std::unexpected(store::message(r.error()));
    std::string path = chosen_path(args);
    // Refused before devdata_import, so a wrong name leaves the three tables unreplaced.
    if (auto ok = check_name(path); !ok) return std::unexpected(ok.error());
    auto loaded = devdata_import(*db, path);
    if (!loaded) return std::unexpected(store::message(loaded.error()));
    // The loaded rows are older than the figures already stored, so the
    // figures are made anew from them now; a failed rebuild is repeated by
    // the next one.
    (void)money::rebuild_divuv(state.db_path);
    // The summary's members in their order, and last whether the load ended the sample.
    base::JsonFields reply;
    // Kept in a named variable because the loop walks its object by reference and moves the values
    // out of it.
    base::Json told = summary(loaded->data, path);
    for (auto& [key, value] : told.as_object()) reply.emplace_back(key, std::move(value));
    reply.emplace_back("demo_data_removed", loaded->demo_data_removed);
    return base::Json(std::move(reply));
}

base::Json devdata_status(DevdataPathArgs args) {
    std::string path = chosen_path(args);
    auto data = devdata_read(path);
    // A missing, unreadable or damaged file gives the same answer here, exists false and the path,
    // without a reason. This command has no error result.
    if (!data) return base::JsonObject{{"exists", false}, {"path", net::lossy_utf8(path)}};
    auto out = summary(*data, path);
    out.as_object()["exists"] = true;
    return out;
}

}  // namespace datastore
