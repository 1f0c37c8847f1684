#include "store/db.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <system_error>

#include "store/yen_function.hpp"

namespace store {

namespace {

std::atomic<std::chrono::milliseconds::rep> g_busy_timeout_ms{kDefaultBusyTimeout.count()};

// How many of the engine's steps a statement runs between two looks at
// whether the program's work has stopped: a look is one load of a flag.
constexpr int kStepsBetweenStopLooks = 1000;

Error stopped_error() { return Error::db(kStoppedText); }

}  // namespace

std::string engine_error_text(sqlite3* handle) {
    // The extended codes (a snapshot gone stale, a recovery under way) all
    // come from another connection's write.
    if ((sqlite3_errcode(handle) & 0xFF) == SQLITE_BUSY) return std::string(kAnotherWriteText);
    return sqlite3_errmsg(handle);
}

std::chrono::milliseconds busy_timeout() { return std::chrono::milliseconds(g_busy_timeout_ms.load()); }

std::chrono::milliseconds set_busy_timeout(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(g_busy_timeout_ms.exchange(timeout.count()));
}

std::expected<Db, Error> open_db(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(Error::other(ec.message()));
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Db db(raw);  // closed on every failing path below
    if (rc != SQLITE_OK) return std::unexpected(Error::db(raw ? db.error_text() : sqlite3_errstr(rc)));
    auto timeout = std::min<std::chrono::milliseconds::rep>(busy_timeout().count(), INT_MAX);
    if (sqlite3_busy_timeout(db.get(), static_cast<int>(timeout)) != SQLITE_OK)
        return std::unexpected(Error::db(db.error_text()));
    if (add_whole_yen_function(db.get()) != SQLITE_OK) return std::unexpected(Error::db(db.error_text()));
    // A statement that started after the end's interrupt went over the
    // connections stops here.
    sqlite3_progress_handler(
        db.get(), kStepsBetweenStopLooks, [](void*) { return work_stopped() ? 1 : 0; }, nullptr);
    // Debian's engine is built without enforcement by default: every
    // connection turns it on itself.
    if (sqlite3_exec(db.get(), "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(Error::db(db.error_text()));
    auto stmt = Stmt::prepare(db, "PRAGMA journal_mode=WAL");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->next_row();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error{Error::Kind::NoRows, "Query returned no rows"});
    // The mode the engine answers is not checked: whatever it is, the
    // connection is used.
    return db;
}

std::expected<Stmt, Error> Stmt::prepare(const Db& db, std::string_view sql) {
    Stmt s;
    if (work_stopped()) return std::unexpected(stopped_error());
    if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &s.stmt_, nullptr) != SQLITE_OK)
        return std::unexpected(Error::db(db.error_text()));
    return s;
}

std::expected<void, Error> Stmt::bind_all(const std::vector<SqlValue>& values) {
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt_))
        return std::unexpected(Error::db("Wrong number of parameters passed to query. Got " +
                                         std::to_string(values.size()) + ", needed " +
                                         std::to_string(sqlite3_bind_parameter_count(stmt_))));
    for (std::size_t i = 0; i < values.size(); ++i) {
        int pos = static_cast<int>(i) + 1;
        int rc = std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    return sqlite3_bind_null(stmt_, pos);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(stmt_, pos, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(stmt_, pos, v);
                else
                    return sqlite3_bind_text(stmt_, pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            },
            values[i]);
        if (rc != SQLITE_OK) return std::unexpected(Error::db(engine_error_text(sqlite3_db_handle(stmt_))));
    }
    return {};
}

std::expected<bool, Error> Stmt::next_row() {
    if (!stmt_ || done_) return false;
    if (work_stopped()) {
        sqlite3_reset(stmt_);
        return std::unexpected(stopped_error());
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        done_ = true;
        if (sqlite3_reset(stmt_) != SQLITE_OK)
            return std::unexpected(Error::db(engine_error_text(sqlite3_db_handle(stmt_))));
        return false;
    }
    Error error = Error::db(engine_error_text(sqlite3_db_handle(stmt_)));
    sqlite3_reset(stmt_);  // the statement can be run anew; a failure here adds nothing
    return std::unexpected(std::move(error));
}

std::expected<void, Error> Stmt::rebind(const std::vector<SqlValue>& values) {
    sqlite3_reset(stmt_);  // a failed earlier run reports its error there, not here
    done_ = false;
    return bind_all(values);
}

std::expected<void, Error> Stmt::execute(const std::vector<SqlValue>& values) {
    if (auto b = rebind(values); !b) return std::unexpected(b.error());
    auto row = next_row();
    if (!row) return std::unexpected(row.error());
    if (*row) {
        sqlite3_reset(stmt_);
        return std::unexpected(Error::db("Execute returned results - did you mean to call query?"));
    }
    return {};
}

std::expected<std::int64_t, Error> execute_with_params(const Db& db, std::string_view sql,
                                                       const std::vector<SqlValue>& params) {
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(params); !b) return std::unexpected(b.error());
    auto row = stmt->next_row();
    if (!row) return std::unexpected(row.error());
    if (*row) return std::unexpected(Error::db("Execute returned results - did you mean to call query?"));
    return sqlite3_changes64(db.get());
}

std::expected<void, Error> run_script(const Db& db, std::string_view sql) {
    if (work_stopped()) return std::unexpected(stopped_error());
    std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error && (sqlite3_errcode(db.get()) & 0xFF) != SQLITE_BUSY ? error : db.error_text();
        sqlite3_free(error);
        return std::unexpected(Error::db(std::move(message)));
    }
    return {};
}

std::expected<Transaction, Error> Transaction::begin(const Db& db, TxMode mode) {
    const char* sql = mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
    if (auto r = run_script(db, sql); !r) return std::unexpected(r.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    // A failed statement may already have ended the transaction; the
    // ROLLBACK's own error then says nothing new.
    if (db_) sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::rollback() {
    if (db_) sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_ = nullptr;
}

std::expected<void, Error> Transaction::commit() {
    auto r = run_script(*db_, "COMMIT");
    if (r) db_ = nullptr;  // a failed COMMIT is still rolled back when dropped
    return r;
}

}  // namespace store
