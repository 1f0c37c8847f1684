/*
 * Builds a stamp of a file's identity and schema counter, and keeps a process-wide list of the
 * stamps found current. The list is touched only under g_lock, so threads may look up and record
 * at the same time. The stamp itself is read outside the lock, which keeps file and database reads
 * from holding up other openers.
 */
#include "store/schema_memo.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace store {

namespace {

// A process opens one database file, tests a few hundred; past this many
// the oldest is dropped, which costs it one full pass at its next open.
constexpr std::size_t kMaxFiles = 64;

std::mutex g_lock;
std::vector<SchemaStamp> g_current;  // one entry per file

// Leaves schema_version out, so a file whose schema has moved on replaces its old entry instead of
// gaining a second one.
bool same_file(const SchemaStamp& a, const SchemaStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.born_sec == b.born_sec && a.born_nsec == b.born_nsec;
}

std::optional<std::int64_t> schema_version(const Db& db) {
    auto stmt = Stmt::prepare(db, "PRAGMA schema_version");
    if (!stmt) return std::nullopt;
    auto row = stmt->next_row();
    if (!row || !*row) return std::nullopt;
    return sqlite3_column_int64(stmt->get(), 0);
}

}  // namespace

std::optional<SchemaStamp> schema_stamp(const Db& db) {
    const char* file = sqlite3_db_filename(db.get(), "main");
    if (!file || !*file) return std::nullopt;  // in memory or temporary
    struct statx st{};
    if (::statx(AT_FDCWD, file, 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    SchemaStamp stamp;
    // Major 8 and minor 1 give 0x800000001, so two devices cannot share a number.
    stamp.device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
    stamp.inode = st.stx_ino;
    // Without a birth time both fields stay 0, and device and inode alone tell files apart.
    if (st.stx_mask & STATX_BTIME) {
        stamp.born_sec = st.stx_btime.tv_sec;
        stamp.born_nsec = st.stx_btime.tv_nsec;
    }
    auto version = schema_version(db);
    if (!version) return std::nullopt;
    stamp.schema_version = *version;
    return stamp;
}

bool known_current(const SchemaStamp& stamp) {
    std::lock_guard lock(g_lock);
    for (const auto& s : g_current)
        if (s == stamp) return true;
    return false;
}

void remember_current(const SchemaStamp& stamp) {
    std::lock_guard lock(g_lock);
    for (auto& s : g_current)
        if (same_file(s, stamp)) {
            s = stamp;
            return;
        }
    // The front is the earliest added; an entry updated in place keeps its position.
    if (g_current.size() >= kMaxFiles) g_current.erase(g_current.begin());
    g_current.push_back(stamp);
}

void forget_current_schemas() {
    std::lock_guard lock(g_lock);
    g_current.clear();
}

}  // namespace store
