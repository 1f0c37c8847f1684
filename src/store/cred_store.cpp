#include "store/cred_store.hpp"

#include "base/text.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_lock.hpp"
#include "base/files.hpp"
#include "store/cred_cipher.hpp"

namespace store {

namespace fs = std::filesystem;
using store::EncEntries;
using store::EncEntry;

namespace {

// ---- the path slot and the rewrite lock --------------------------------------

std::shared_mutex g_path_lock;
std::optional<fs::path> g_path;

// Among the threads of this process; the flock below keeps processes apart.
std::mutex g_file_lock;

std::unexpected<Error> key_file_error(std::string text) { return std::unexpected(Error::key_file(std::move(text))); }

// Wipes a derived key when it goes out of use.
struct KeyWipe {
    CredKey& key;
    ~KeyWipe() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::string os_reason(int err) { return std::system_category().message(err); }

// ---- UTF-8 -------------------------------------------------------------------

// The code point at s[i] of text known to be valid UTF-8; advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += n;
    return cp;
}

bool only_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!base::is_white_space(next_code_point(text, i))) return false;
    return true;
}

// ---- files -------------------------------------------------------------------

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_all(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// ---- reading and replacing the file ------------------------------------------

CredResult<EncEntries> read_file_at(const fs::path& path) {
    struct stat st{};
    // Only a missing file is an empty store: any other failure to look at it
    // (a permission, an I/O error) must not let the next write replace the
    // file with a single entry.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EncEntries{};
        return key_file_error("read " + path.string() + ": " + os_reason(errno));
    }
    auto text = read_all(path);
    if (!text) return key_file_error("read " + path.string() + ": " + os_reason(text.error()));
    if (!base::is_valid_utf8(*text)) return key_file_error("read " + path.string() + ": the file is not valid UTF-8");
    if (only_white_space(*text)) return EncEntries{};
    auto entries = store::parse_enc_entries(*text);
    if (!entries) return key_file_error("parse " + path.string() + ": " + entries.error());
    return std::move(*entries);
}

// The folder exists by now. Each replacement writes a temporary file of its
// own, under a fresh name: the name is never shared with another writer, so
// no process truncates or renames away the text of another.
CredResult<void> write_file_at(const fs::path& path, const EncEntries& entries) {
    // Turning the map into text cannot fail, so "serialize: ..." never arises.
    std::string text = store::write_enc_entries(entries);
    auto replaced = base::files::replace_file(path, text, 0600);
    if (!replaced) {
        const auto& e = replaced.error();
        const char* verb = e.stage == base::files::ReplaceError::Stage::rename ? "rename " : "write ";
        return key_file_error(verb + e.path.string() + ": " + os_reason(e.err));
    }
    return {};
}

// Held across every read, change and replacement of the file: the mutex
// among this process's threads, an flock on "credentials.lock" beside the
// file among the processes on the folder (both shells, the command-line
// tool). Readers take neither: a file is only ever replaced whole, by a
// rename, so they see the old text or the new one.
struct RewriteLock {
    std::unique_lock<std::mutex> threads;
    base::files::FileLock processes;
};

// Makes the folder (0700) when it is missing, then takes both locks.
CredResult<RewriteLock> lock_for_rewrite(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (int err = base::files::make_private_folders(folder))
        return key_file_error("mkdir " + folder.string() + ": " + os_reason(err));
    std::unique_lock threads(g_file_lock);
    fs::path lock_path = folder / "credentials.lock";
    auto processes = base::files::FileLock::take(lock_path, base::files::FileLock::Wait::until_free);
    if (!processes) return key_file_error("lock " + lock_path.string() + ": " + os_reason(processes.error()));
    return RewriteLock{std::move(threads), std::move(*processes)};
}

}  // namespace

// ---- the path slot -------------------------------------------------------------

void init_cred_path(fs::path path) {
    try {
        std::unique_lock lock(g_path_lock);
        g_path = std::move(path);
    } catch (const std::system_error&) {
        // The slot keeps its old state; every operation then reports it.
    }
}

void clear_cred_path() {
    try {
        std::unique_lock lock(g_path_lock);
        g_path.reset();
    } catch (const std::system_error&) {
    }
}

CredResult<fs::path> cred_path() {
    try {
        std::shared_lock lock(g_path_lock);
        if (!g_path) return key_file_error("cred path が未初期化（init_cred_path 未呼び出し）");
        return *g_path;
    } catch (const std::system_error& e) {
        return key_file_error(std::string("cred path lock: ") + e.what());
    }
}

// ---- the file ------------------------------------------------------------------

CredResult<EncEntries> read_cred_file() {
    auto path = cred_path();
    if (!path) return std::unexpected(path.error());
    return read_file_at(*path);
}

CredResult<void> write_cred_file(const EncEntries& entries) {
    auto path = cred_path();
    if (!path) return std::unexpected(path.error());
    auto lock = lock_for_rewrite(*path);
    if (!lock) return std::unexpected(lock.error());
    return write_file_at(*path, entries);
}

// ---- the operations ------------------------------------------------------------

CredSnapshot::~CredSnapshot() {
    if (key_ && *key_) OPENSSL_cleanse((*key_)->data(), (*key_)->size());
}

CredResult<CredSnapshot> read_cred_snapshot() {
    auto entries = read_cred_file();
    if (!entries) return std::unexpected(entries.error());
    CredSnapshot snapshot;
    // An empty store needs no key, and a failure to derive one only shows
    // when a stored value is asked for, as with a single read.
    if (!entries->empty()) snapshot.key_ = derive_cred_key();
    snapshot.entries_ = std::move(*entries);
    return snapshot;
}

CredResult<std::optional<std::string>> CredSnapshot::get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::optional<std::string>{};
    if (!*key_) return std::unexpected(key_->error());
    auto value = open_entry(**key_, it->second);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

CredResult<std::optional<std::string>> cred_get(std::string_view key) {
    auto snapshot = read_cred_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error());
    return snapshot->get(key);
}

CredResult<void> cred_set_many(std::span<const CredValue> values) {
    if (values.empty()) return {};
    std::vector<std::pair<std::string_view, EncEntry>> sealed;
    {
        auto key = derive_cred_key();
        if (!key) return std::unexpected(key.error());
        KeyWipe wipe{*key};
        for (const auto& v : values) {
            auto entry = seal_entry(*key, v.value);
            if (!entry) return std::unexpected(entry.error());
            sealed.emplace_back(v.key, std::move(*entry));
        }
    }
    auto path = cred_path();
    if (!path) return std::unexpected(path.error());
    auto lock = lock_for_rewrite(*path);
    if (!lock) return std::unexpected(lock.error());
    auto entries = read_file_at(*path);
    if (!entries) return std::unexpected(entries.error());
    for (auto& [name, entry] : sealed) entries->insert_or_assign(std::string(name), std::move(entry));
    return write_file_at(*path, *entries);
}

CredResult<void> cred_set(std::string_view key, std::string_view value) {
    const CredValue one[] = {{key, value}};
    return cred_set_many(one);
}

CredResult<void> cred_delete(std::string_view key) {
    auto path = cred_path();
    if (!path) return std::unexpected(path.error());
    // An absent key needs no lock and no write, so it leaves the folder as
    // it is, lock file included.
    auto seen = read_file_at(*path);
    if (!seen) return std::unexpected(seen.error());
    if (!seen->contains(key)) return {};
    auto lock = lock_for_rewrite(*path);
    if (!lock) return std::unexpected(lock.error());
    auto entries = read_file_at(*path);
    if (!entries) return std::unexpected(entries.error());
    if (entries->erase(std::string(key)) == 0) return {};
    return write_file_at(*path, *entries);
}

// ---- the key -------------------------------------------------------------------

std::string cred_host_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "unknown-host";
    std::string name(buf);
    if (!base::is_valid_utf8(name)) return "unknown-host";
    return name;
}

std::string cred_user_name() {
    for (const char* var : {"USER", "USERNAME"}) {
        const char* v = std::getenv(var);
        if (v && base::is_valid_utf8(v)) return v;
    }
    return "unknown-user";
}

CredResult<CredKey> derive_cred_key() {
    std::string material(kCredKeySalt);
    material += cred_host_name();
    material += '|';
    material += cred_user_name();
    CredKey key{};
    unsigned int len = 0;
    bool ok = EVP_Digest(material.data(), material.size(), key.data(), &len, EVP_sha256(), nullptr) == 1 &&
              len == key.size();
    OPENSSL_cleanse(material.data(), material.size());
    if (!ok) return crypto_error("key init: " + openssl_reason());
    return key;
}

Error format_store_error(const Utf8Fault& fault) {
    std::string where = " at byte " + std::to_string(fault.index);
    if (fault.length == 0) return Error::crypto("utf8: incomplete UTF-8 sequence" + where);
    return Error::crypto("utf8: invalid UTF-8 sequence of " + std::to_string(fault.length) +
                           (fault.length == 1 ? " byte" : " bytes") + where);
}

}  // namespace store
