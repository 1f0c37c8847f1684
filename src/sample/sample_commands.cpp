/*
 * Serves the sample-data commands, each opening the user's database for itself and leaving the row
 * work to the merge and the removal. Both installs end in the same merge, which takes a file path,
 * so the shipped file and the picked bytes alike are first written to a temporary copy. That
 * copy's object lives until the function returns: its file is there for the whole merge and goes
 * on success and failure alike. The first error ends a command and travels back as text.
 */
#include "sample/sample_commands.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "sample/sample_merge.hpp"
#include "sample/sample_removal.hpp"
#include "sample/sample_temp_file.hpp"
#include "store/db.hpp"
#include "store/schema_upgrades.hpp"

namespace sample {

namespace {

namespace fs = std::filesystem;

// An empty file gives an empty vector, not an error.
std::expected<std::vector<std::uint8_t>, std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string(std::strerror(errno)));
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
    return out;
}

// An SQLite file starts with a 100-byte header that opens with these 16 bytes, closing zero
// included. The length is tested first so that memcmp stays inside a short buffer: 99 bytes are
// refused even if the text matches. The deeper check of the pages is the merge's.
bool looks_like_sqlite(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    return bytes.size() >= 100 && std::memcmp(bytes.data(), kHeader, sizeof kHeader) == 0;
}

}  // namespace

// Builds the path without looking for the file. With TORVANEL_RESOURCE_DIR=/opt/app it gives
// /opt/app/resources/sample.db; an empty variable counts as unset.
std::expected<std::string, std::string> shipped_sample_path() {
    fs::path folder;
    if (const char* v = std::getenv("TORVANEL_RESOURCE_DIR"); v && *v) {
        folder = v;
    } else {
        auto exe = base::files::running_executable();
        if (!exe) return std::unexpected("サンプルの置き場所が分かりません: " + std::string(std::strerror(exe.error())));
        folder = fs::path(*exe).parent_path();
    }
    return (folder / "resources" / "sample.db").string();
}

std::expected<base::Json, std::string> sample_data_status(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Comes before the flag is read, since that query fails without an app_meta table.
    if (auto r = store::ensure_app_meta(*db); !r) return std::unexpected(r.error().detail);
    auto flag = read_sample_flag(*db);
    if (!flag) return std::unexpected(flag.error());
    auto total = count_data_rows(*db);
    if (!total) return std::unexpected(total.error());
    // The two booleans are independent: has_data without installed means the rows are the user's
    // own.
    return base::JsonObject{{"has_data", *total > 0},
                            {"installed", flag->has_value()},
                            {"installed_at", *flag ? base::Json(**flag) : base::Json(nullptr)},
                            {"rows", *total}};
}

std::expected<base::Json, std::string> sample_data_install(const store::AppState& state) {
    auto source = shipped_sample_path();
    if (!source) return std::unexpected(source.error());
    std::error_code ec;
    if (!fs::exists(fs::status(*source, ec)) || ec) return std::unexpected("サンプルのファイルが見つかりません: " + *source);
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    std::string installed_at = base::now_timestamp();
    auto copy = SampleTempFile::create();
    if (!copy) return std::unexpected("サンプルを一時フォルダに写せません（" + *source + " → " +
                                      (fs::temp_directory_path(ec) / "torvanel_sample_").string() + "）: " + copy.error());
    auto bytes = read_whole(*source);
    // A read failure takes the shape of a write failure, so that both end in the one message
    // below.
    auto written = bytes ? copy->write(*bytes) : std::expected<void, std::string>(std::unexpected(bytes.error()));
    if (!written)
        return std::unexpected("サンプルを一時フォルダに写せません（" + *source + " → " + copy->path() + "）: " +
                               written.error());
    return merge_sample_db(*db, copy->path(), installed_at);
}

std::expected<base::Json, std::string> sample_data_install_bytes(const store::AppState& state, SampleBytesArgs args) {
    // Tested first, so a wrong file costs neither a temporary file nor a database connection.
    if (!looks_like_sqlite(args.bytes.data)) return std::unexpected(std::string(kNotSampleFile));
    auto file = SampleTempFile::create();
    if (!file) return std::unexpected("一時ファイルに書けません: " + file.error());
    if (auto r = file->write(args.bytes.data); !r) return std::unexpected("一時ファイルに書けません: " + r.error());
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    return merge_sample_db(*db, file->path(), base::now_timestamp());
}

std::expected<base::Json, std::string> sample_data_remove(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // The removal begins and commits its own transaction, so none may be open on this connection;
    // without an install mark it returns an error.
    if (auto r = remove_sample_rows(*db); !r) return std::unexpected(r.error());
    return base::JsonObject{{"ok", true}};
}

}  // namespace sample
