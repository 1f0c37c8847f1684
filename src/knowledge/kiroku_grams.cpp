#include "knowledge/kiroku_grams.hpp"

#include <algorithm>
#include <vector>

#include "store/query.hpp"
#include "base/text.hpp"

namespace knowledge {

namespace {

// Contentless and without positions or sizes: the table only ever answers
// which chunks hold one sequence. The ascii tokenizer splits at ASCII
// characters other than letters and digits, keeps every other byte and
// folds ASCII letters to lower case, as LIKE does.
constexpr std::string_view kSchema = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS kiroku_grams USING fts5(
  grams,
  content='',
  detail=none,
  columnsize=0,
  tokenize='ascii'
);
CREATE TABLE IF NOT EXISTS kiroku_grams_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  indexed_at TEXT NOT NULL,
  doc_count INTEGER NOT NULL,
  chunk_count INTEGER NOT NULL
);
INSERT INTO kiroku_grams (kiroku_grams) VALUES ('delete-all');
DELETE FROM kiroku_grams_state;
)sql";

constexpr std::string_view kInsert = "INSERT INTO kiroku_grams (rowid, grams) VALUES (?1, ?2)";
constexpr std::string_view kMark =
    "INSERT INTO kiroku_grams_state (id, indexed_at, doc_count, chunk_count) "
    "SELECT id, indexed_at, doc_count, chunk_count FROM kiroku_index_state WHERE id = 1";
constexpr std::string_view kTablesPresent =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('kiroku_grams', 'kiroku_grams_state')";
constexpr std::string_view kStatesAgree =
    "SELECT count(*) FROM kiroku_grams_state g JOIN kiroku_index_state s ON s.id = g.id "
    "WHERE g.indexed_at = s.indexed_at AND g.doc_count = s.doc_count AND g.chunk_count = s.chunk_count";
constexpr std::string_view kCandidates =
    "SELECT rowid FROM kiroku_grams WHERE kiroku_grams MATCH ?1 ORDER BY rowid";

bool splits(char32_t c) {
    const bool digit = c >= '0' && c <= '9', letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c < 0x80 && !digit && !letter;
}

// A sequence of at most eight bytes, packed from the high byte down; no
// byte of a sequence is zero, so the packing reads back unambiguously and
// sorts as the bytes do.
using Packed = std::uint64_t;

Packed pack(std::string_view bytes) {
    Packed key = 0;
    int shift = 56;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + ('a' - 'A'));
        key |= Packed{b} << shift;
        shift -= 8;
    }
    return key;
}

void unpack(Packed key, std::string& out) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        auto b = static_cast<char>((key >> shift) & 0xFF);
        if (b == 0) break;
        out += b;
    }
}

std::expected<std::int64_t, store::Error> single_count(const store::Db& db, std::string_view sql) {
    auto n = store::query_scalar(db, sql, {}, store::read_integer);
    if (!n) return std::unexpected(n.error());
    return *n;
}

}  // namespace

std::string kiroku_grams(std::string_view text) {
    std::vector<Packed> keys;
    std::string_view previous;  // the character before, when it is in sequences
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = base::next_char(text, i);
        if (splits(c)) {
            previous = {};
            continue;
        }
        const std::string_view current = text.substr(start, i - start);
        keys.push_back(pack(current));
        if (!previous.empty()) keys.push_back(pack(text.substr(start - previous.size(), previous.size() + current.size())));
        previous = current;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string out;
    out.reserve(keys.size() * 7);
    for (Packed key : keys) {
        if (!out.empty()) out += ' ';
        unpack(key, out);
    }
    return out;
}

bool kiroku_grams_serve(std::string_view term) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < term.size(); ++count)
        if (splits(base::next_char(term, i))) return false;
    return count == 1 || count == 2;
}

std::expected<void, store::Error> clear_kiroku_grams(const store::Db& db) { return store::run_script(db, kSchema); }

std::expected<void, store::Error> add_kiroku_grams(const store::Db& db, std::int64_t rowid, std::string_view body) {
    auto added = store::execute_with_params(db, kInsert, {rowid, kiroku_grams(body)});
    if (!added) return std::unexpected(added.error());
    return {};
}

std::expected<void, store::Error> mark_kiroku_grams(const store::Db& db) {
    auto marked = store::execute_with_params(db, kMark, {});
    if (!marked) return std::unexpected(marked.error());
    return {};
}

std::expected<bool, store::Error> kiroku_grams_in_step(const store::Db& db) {
    auto tables = single_count(db, kTablesPresent);
    if (!tables) return std::unexpected(tables.error());
    if (*tables != 2) return false;
    auto agree = single_count(db, kStatesAgree);
    if (!agree) return std::unexpected(agree.error());
    return *agree == 1;
}

std::expected<store::Stmt, store::Error> kiroku_gram_candidates(const store::Db& db, std::string_view term) {
    auto stmt = store::Stmt::prepare(db, kCandidates);
    if (!stmt) return std::unexpected(stmt.error());
    // Double quotes make the term one string for the query parser; a term
    // the table serves holds none.
    if (auto bound = stmt->bind_all({"\"" + std::string(term) + "\""}); !bound) return std::unexpected(bound.error());
    return std::move(*stmt);
}

}  // namespace knowledge
