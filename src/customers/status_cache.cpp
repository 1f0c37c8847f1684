#include "customers/status_cache.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "store/db.hpp"

namespace customers {

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// While the kept connection holds the file open its inode cannot go to a
// new file, so a file put at the path since then has another identity.
std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Changes with every commit that another connection, in this process or
// another, makes to the file.
std::optional<std::int64_t> data_version(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "PRAGMA data_version");
    if (!stmt) return std::nullopt;
    auto more = stmt->next_row();
    if (!more || !*more || sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(stmt->get(), 0);
}

struct Kept {
    std::string path;
    FileIdentity identity;
    store::Db db;  // the connection that read the pass, asked for later commits
    std::int64_t version = 0;
    std::shared_ptr<const StatusPass> pass;
};

std::mutex g_mutex;
// Never destroyed: its connection must not close after the store's own
// statics have gone at the process's end.
std::optional<Kept>& kept() {
    static auto* k = new std::optional<Kept>();
    return *k;
}

bool still_current(const Kept& k, const std::string& path) {
    if (k.path != path || identity_of(path) != k.identity || k.pass->today != base::today_local()) return false;
    return data_version(k.db) == k.version;
}

}  // namespace

std::expected<std::shared_ptr<const StatusPass>, std::string> shared_status_pass(const store::AppState& state) {
    std::lock_guard lock(g_mutex);
    auto& k = kept();
    if (k && still_current(*k, state.db_path)) return k->pass;
    k.reset();

    const auto before = identity_of(state.db_path);
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Taken before the pass: a commit while it reads shows at the next ask.
    const auto version = data_version(*db);
    auto pass = customer_status_pass(*db);
    if (!pass) return std::unexpected(pass.error());
    auto shared = std::make_shared<const StatusPass>(std::move(*pass));
    const auto after = identity_of(state.db_path);
    if (version && after && before == after)
        k = Kept{state.db_path, *after, std::move(*db), *version, shared};
    return shared;
}

}  // namespace customers
