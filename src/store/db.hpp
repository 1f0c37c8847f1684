// One SQLite connection per piece of work: the two openers, statements with
// bound values, scripts, transactions. Errors are the kind Db with the
// engine's own text.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/error.hpp"
#include "store/open_connections.hpp"

namespace store {

// What a statement that waited out the busy timeout reports: the engine
// says only "database is locked", which tells the user nothing of why.
inline constexpr std::string_view kAnotherWriteText =
    "別の書き込みが進行中です。終わるのを待ってから、もう一度試してください（database is locked）";

// The engine's message for the last failure on a connection; a lock held
// by another connection is kAnotherWriteText.
std::string engine_error_text(sqlite3* handle);

// An owned connection; closed when dropped. While it is open it is among
// the connections that the program's end interrupts (open_connections.hpp).
class Db {
public:
    Db() = default;
    explicit Db(sqlite3* handle) : handle_(handle) {
        if (handle_) note_open(handle_);
    }
    Db(Db&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Db& operator=(Db&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() { close(); }

    sqlite3* get() const { return handle_; }
    // The engine's message for the last failure on this connection.
    std::string error_text() const { return handle_ ? engine_error_text(handle_) : "no connection"; }

private:
    void close() {
        if (handle_) {
            note_closed(handle_);
            sqlite3_close_v2(handle_);
        }
        handle_ = nullptr;
    }
    sqlite3* handle_ = nullptr;
};

// How long a statement that meets another connection's lock keeps retrying
// before it fails with kAnotherWriteText.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};
// The busy timeout that connections opened from now on get.
std::chrono::milliseconds busy_timeout();
// Changes it process-wide (tests that hold a lock on purpose shorten it, so
// they do not wait the full 5 s); answers the value it replaced.
std::chrono::milliseconds set_busy_timeout(std::chrono::milliseconds timeout);

// The connection settings of every connection: read-write, created when
// missing, URI names, the busy timeout above, WAL requested, foreign keys on,
// and the SQL function whole_yen (store/yen_function.hpp).
std::expected<Db, Error> open_db(const std::string& path);

// open_db, then the schema steps; the failing step's error (an
// upgrade step's as the kind Upgrade, whose text is the engine's alone).
std::expected<Db, Error> open_torvanel_db(const std::string& path);

// A value bound to a statement parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A prepared statement; reset and finalised when dropped.
class Stmt {
public:
    Stmt() = default;
    Stmt(Stmt&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), done_(other.done_) {}
    Stmt& operator=(Stmt&& other) noexcept {
        if (this != &other) {
            finalize();
            stmt_ = std::exchange(other.stmt_, nullptr);
            done_ = other.done_;
        }
        return *this;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { finalize(); }

    static std::expected<Stmt, Error> prepare(const Db& db, std::string_view sql);
    // Binds ?1.. in order; fails when the count differs from the statement's.
    std::expected<void, Error> bind_all(const std::vector<SqlValue>& values);
    // Makes a query statement ready to run again with new values, so one
    // prepared lookup serves a loop.
    std::expected<void, Error> rebind(const std::vector<SqlValue>& values);

    // One step: true with a row, false at the end (every later call gives
    // false again), or the engine's error (the statement is reset first).
    std::expected<bool, Error> next_row();
    // Runs a statement that yields no rows once with these values; it is
    // left ready for the next run, so one prepared insert serves a batch.
    std::expected<void, Error> execute(const std::vector<SqlValue>& values);
    sqlite3_stmt* get() const { return stmt_; }

private:
    void finalize() {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
};

// Prepares, binds and runs a statement that yields no rows; the number of
// rows it changed.
std::expected<std::int64_t, Error> execute_with_params(const Db& db, std::string_view sql,
                                                       const std::vector<SqlValue>& params);

// Runs a batch of statements one after another, each committed by itself,
// stopping at the first that fails (its engine message).
std::expected<void, Error> run_script(const Db& db, std::string_view sql);

// How a transaction takes its locks. Deferred takes the write lock at its
// first write; Immediate takes it at BEGIN, so a read-then-write sequence
// cannot find the file changed by another writer between its read and write.
enum class TxMode { Deferred, Immediate };

// BEGIN at construction; rolled back when dropped unless commit() succeeded.
class Transaction {
public:
    static std::expected<Transaction, Error> begin(const Db& db, TxMode mode);
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    std::expected<void, Error> commit();
    // Ends it now without keeping anything, so that later statements on the
    // connection run outside it.
    void rollback();

private:
    explicit Transaction(const Db* db) : db_(db) {}
    const Db* db_ = nullptr;
};

}  // namespace store
