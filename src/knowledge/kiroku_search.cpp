#include "knowledge/kiroku_search.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "knowledge/kiroku_grams.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"

namespace knowledge {

namespace {

enum class CharClass { None, Ascii, Katakana, Kanji, Hiragana, Other };

CharClass class_of(char32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return CharClass::Ascii;
    if ((c >= 0x30A0 && c <= 0x30FF) || c == 0xFF70) return CharClass::Katakana;
    if (c >= 0x4E00 && c <= 0x9FFF) return CharClass::Kanji;
    if (c >= 0x3040 && c <= 0x309F) return CharClass::Hiragana;
    return CharClass::Other;
}

bool is_joiner(char32_t c) { return c == '-' || c == '.' || c == '/' || c == '_'; }

std::vector<std::string> raw_terms(std::string_view question) {
    std::vector<std::string> out;
    std::string run;
    CharClass run_class = CharClass::None;
    auto close = [&] {
        if (!run.empty()) out.push_back(std::exchange(run, {}));
        run_class = CharClass::None;
    };
    for (std::size_t i = 0; i < question.size();) {
        std::size_t start = i;
        char32_t c = base::next_char(question, i);
        std::string_view bytes = question.substr(start, i - start);
        if (is_joiner(c) && run_class == CharClass::Ascii) {
            run += bytes;
            continue;
        }
        CharClass k = class_of(c);
        if (k == CharClass::Other) {
            close();
            continue;
        }
        if (k != run_class) {
            close();
            run_class = k;
        }
        run += bytes;
    }
    close();
    return out;
}

bool all_hiragana(std::string_view term) {
    for (std::size_t i = 0; i < term.size();)
        if (class_of(base::next_char(term, i)) != CharClass::Hiragana) return false;
    return true;
}

void add_once(std::vector<std::string>& list, std::string term) {
    if (std::find(list.begin(), list.end(), term) == list.end()) list.push_back(std::move(term));
}

struct Row {
    std::string source, path, title;
    std::optional<std::string> doc_date;
    std::string body;
};

store::RowRead<Row> read_row(store::Row r) {
    auto source = store::read_text(r, 0);
    if (!source) return std::unexpected(source.error());
    auto path = store::read_text(r, 1);
    if (!path) return std::unexpected(path.error());
    auto title = store::read_text(r, 2);
    if (!title) return std::unexpected(title.error());
    auto date = store::read_opt_text(r, 3);
    if (!date) return std::unexpected(date.error());
    auto body = store::read_text(r, 4);
    if (!body) return std::unexpected(body.error());
    return Row{std::move(*source), std::move(*path), std::move(*title), std::move(*date), std::move(*body)};
}

bool has_ascii_letter(std::string_view term) {
    return std::any_of(term.begin(), term.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Adds a hit for the chunk on the statement's current row unless its note
// is in the list already; of such a chunk only the path is taken out of the
// row, since a note of many chunks passes most of them.
std::expected<void, store::Error> add_hit(store::Row current, const std::vector<std::string>& snippet_terms,
                                          std::vector<KirokuHit>& hits) {
    auto path = store::read_text(current, 1);
    if (!path) return std::unexpected(path.error());
    if (std::any_of(hits.begin(), hits.end(), [&](const KirokuHit& h) { return h.path == *path; })) return {};
    auto row = read_row(current);
    if (!row) return std::unexpected(row.error());
    std::string snippet = kiroku_snippet(row->body, snippet_terms);
    hits.push_back({std::move(row->source), std::move(row->path), std::move(row->title), std::move(row->doc_date),
                    std::move(snippet)});
    return {};
}

// Runs a query of whole chunks and adds a hit for each row of a note not yet
// in the list, until the list holds `wanted` or the rows run out. The query
// has no row limit: a limit counts chunks, and the chunks of a few long
// notes would fill it before the wanted count of notes is reached.
std::expected<void, store::Error> add_hits(const store::Db& db, std::string_view sql, std::vector<store::SqlValue> params,
                                           const std::vector<std::string>& snippet_terms, std::size_t wanted,
                                           std::vector<KirokuHit>& hits) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(params); !bound) return std::unexpected(bound.error());
    while (hits.size() < wanted) {
        auto more = stmt->next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto added = add_hit(store::Row{stmt->get()}, snippet_terms, hits); !added)
            return std::unexpected(added.error());
    }
    return {};
}

// Reads the row ids that `ids` yields, in its order, and looks each chunk
// up with `chunk`, bound to `values` followed by the row id; a chunk it
// finds adds a hit as add_hit does, until the list holds `wanted` or the
// row ids run out. Gives the number of row ids read.
std::expected<std::size_t, store::Error> add_chunk_hits(store::Stmt& ids, store::Stmt& chunk,
                                                        std::vector<store::SqlValue> values,
                                                        const std::vector<std::string>& snippet_terms,
                                                        std::size_t wanted, std::vector<KirokuHit>& hits) {
    values.emplace_back(std::int64_t{0});
    std::size_t read = 0;
    while (hits.size() < wanted) {
        auto more = ids.next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        ++read;
        auto rowid = store::read_integer(store::Row{ids.get()}, 0);
        if (!rowid) return std::unexpected(rowid.error());
        values.back() = *rowid;
        if (auto bound = chunk.rebind(values); !bound) return std::unexpected(bound.error());
        auto found = chunk.next_row();
        if (!found) return std::unexpected(found.error());
        if (!*found) continue;
        if (auto added = add_hit(store::Row{chunk.get()}, snippet_terms, hits); !added)
            return std::unexpected(added.error());
    }
    return read;
}

// The ranking reads the index alone; a chunk's columns are read only for the
// rows taken. Ordering whole rows would carry the text of every matching
// chunk through the sorter, which for a common term is most of the notes.
// The row id after the score makes the order total, so that a second page
// goes on exactly where the first stopped.
constexpr std::string_view kRankQuery =
    "SELECT rowid FROM kiroku_fts WHERE kiroku_fts MATCH ?1 ORDER BY bm25(kiroku_fts, 2.0, 1.0), rowid "
    "LIMIT ?2 OFFSET ?3";
constexpr std::string_view kChunkQuery = "SELECT source, path, title, doc_date, body FROM kiroku_fts WHERE rowid = ?1";

std::int64_t as_limit(std::size_t n) {
    return n > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

// First the best four rows for each note wanted, which the engine finds
// without ordering every match; when they hold fewer notes than wanted (a
// few long notes can fill them), the rest of the ranking, in order, until
// the wanted count is reached or the matches run out.
std::expected<void, store::Error> add_ranked_hits(const store::Db& db, const std::string& match,
                                                  const std::vector<std::string>& snippet_terms, std::size_t wanted,
                                                  std::vector<KirokuHit>& hits) {
    const std::int64_t first_page = as_limit(wanted > SIZE_MAX / 4 ? SIZE_MAX : wanted * 4);
    auto rank = store::Stmt::prepare(db, kRankQuery);
    if (!rank) return std::unexpected(rank.error());
    if (auto bound = rank->bind_all({match, first_page, std::int64_t{0}}); !bound)
        return std::unexpected(bound.error());
    auto chunk = store::Stmt::prepare(db, kChunkQuery);
    if (!chunk) return std::unexpected(chunk.error());
    auto read = add_chunk_hits(*rank, *chunk, {}, snippet_terms, wanted, hits);
    if (!read) return std::unexpected(read.error());
    if (hits.size() >= wanted || as_limit(*read) < first_page) return {};
    if (auto bound = rank->rebind({match, std::int64_t{-1}, first_page}); !bound)
        return std::unexpected(bound.error());
    if (auto rest = add_chunk_hits(*rank, *chunk, {}, snippet_terms, wanted, hits); !rest)
        return std::unexpected(rest.error());
    return {};
}

// The unary + keeps the trigram index out of the LIKE: the index answers a
// pattern of one or two non-ASCII characters with no rows at all, while a
// plain scan of the column finds them. LIKE folds the case of ASCII letters
// only, so a term without them is looked for with instr, which finds the
// same chunks without parsing a pattern for every one.
constexpr std::string_view kLikeQuery =
    "SELECT source, path, title, doc_date, body FROM kiroku_fts WHERE +body LIKE ?1";
constexpr std::string_view kInstrQuery =
    "SELECT source, path, title, doc_date, body FROM kiroku_fts WHERE instr(body, ?1) > 0";

// The same tests, on one chunk the short-term table named.
constexpr std::string_view kLikeCheck =
    "SELECT source, path, title, doc_date, body FROM kiroku_fts WHERE rowid = ?2 AND +body LIKE ?1";
constexpr std::string_view kInstrCheck =
    "SELECT source, path, title, doc_date, body FROM kiroku_fts WHERE rowid = ?2 AND instr(body, ?1) > 0";

// What the scan above finds, in its order, with the chunks to read named by
// the short-term table: the chunks that pass the test, in row id order, as
// the scan meets them, until the list holds `wanted`.
std::expected<void, store::Error> add_listed_hits(const store::Db& db, const std::string& term, bool folds_case,
                                                  const std::string& pattern, std::size_t wanted,
                                                  std::vector<KirokuHit>& hits) {
    auto candidates = kiroku_gram_candidates(db, term);
    if (!candidates) return std::unexpected(candidates.error());
    auto check = store::Stmt::prepare(db, folds_case ? kLikeCheck : kInstrCheck);
    if (!check) return std::unexpected(check.error());
    if (auto added = add_chunk_hits(*candidates, *check, {pattern}, {term}, wanted, hits); !added)
        return std::unexpected(added.error());
    return {};
}

std::expected<std::vector<KirokuHit>, store::Error> search(const store::Db& db, std::string_view question,
                                                           std::size_t wanted) {
    if (auto schema = store::apply_records_search(db); !schema) return std::unexpected(schema.error());
    const QueryTerms terms = split_query_terms(question);
    std::vector<KirokuHit> hits;
    if (!terms.long_terms.empty()) {
        const auto quoted = quote_kiroku_terms(terms.long_terms);
        for (std::string_view joiner : {" AND ", " OR "}) {
            if (!hits.empty() || (joiner == " OR " && quoted.size() == 1)) break;
            std::string match;
            for (const auto& q : quoted) match += (match.empty() ? "" : std::string(joiner)) + q;
            if (auto added = add_ranked_hits(db, match, terms.long_terms, wanted, hits); !added)
                return std::unexpected(added.error());
        }
        return hits;
    }
    bool listed = false;  // whether the short-term table can name the chunks
    if (!terms.short_terms.empty() && wanted > 0) {
        auto in_step = kiroku_grams_in_step(db);
        if (!in_step) return std::unexpected(in_step.error());
        listed = *in_step;
    }
    for (const auto& term : terms.short_terms) {
        if (hits.size() >= wanted) break;
        const bool folds_case = has_ascii_letter(term);
        std::string pattern = term;
        if (folds_case) {
            // Built in a string of its own: assigning a literal to `pattern`
            // makes GCC 12 warn (-Wrestrict, a false positive).
            std::string like(1, '%');
            for (char c : term)
                if (c != '%' && c != '_') like += c;
            like += '%';
            pattern = std::move(like);
        }
        if (listed && kiroku_grams_serve(term)) {
            if (auto added = add_listed_hits(db, term, folds_case, pattern, wanted, hits); !added)
                return std::unexpected(added.error());
            continue;
        }
        if (auto added = add_hits(db, folds_case ? kLikeQuery : kInstrQuery, {pattern}, {term}, wanted, hits); !added)
            return std::unexpected(added.error());
    }
    return hits;
}

}  // namespace

base::Json to_json(const KirokuHit& hit) { return base::to_generic(base::fields_to_json(hit)); }

QueryTerms split_query_terms(std::string_view question) {
    QueryTerms terms;
    for (auto& raw : raw_terms(question)) {
        std::string_view t = raw;
        while (!t.empty() && is_joiner(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && is_joiner(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        if (t.empty() || all_hiragana(t)) continue;
        std::size_t n = base::char_count(t);
        if (n >= 3) {
            add_once(terms.long_terms, std::string(t));
        } else if (n == 2) {
            add_once(terms.short_terms, std::string(t));
        } else {
            std::size_t i = 0;
            if (class_of(base::next_char(t, i)) == CharClass::Kanji) add_once(terms.short_terms, std::string(t));
        }
    }
    return terms;
}

std::vector<std::string> quote_kiroku_terms(const std::vector<std::string>& terms) {
    std::vector<std::string> out;
    out.reserve(terms.size());
    for (const auto& term : terms) {
        std::string q = "\"";
        for (char c : term)
            if (c != '"') q += c;
        q += '"';
        out.push_back(std::move(q));
    }
    return out;
}

std::string kiroku_snippet(std::string_view chunk, const std::vector<std::string>& terms) {
    constexpr std::size_t kBefore = 73, kWidth = 220;
    const std::size_t n = base::char_count(chunk);
    std::size_t start = 0;
    for (const auto& term : terms) {
        auto at = chunk.find(term);
        if (at == std::string_view::npos) continue;
        std::size_t f = base::char_count(chunk.substr(0, at));
        start = f > kBefore ? f - kBefore : 0;
        break;
    }
    const std::size_t end = std::min(start + kWidth, n);
    const std::size_t from = base::char_offset(chunk, start);
    std::string window(chunk.substr(from, base::char_offset(chunk.substr(from), end - start)));
    std::replace(window.begin(), window.end(), '\n', ' ');
    std::string out;
    if (start > 0) out += "\u2026";
    out += base::trim_unicode(window);
    if (end < n) out += "\u2026";
    return out;
}

std::expected<std::vector<KirokuHit>, store::Error> search_kiroku(const store::Db& db, std::string_view question,
                                                                  std::size_t wanted) {
    auto hits = search(db, question, wanted);
    if (!hits) return std::unexpected(std::move(hits.error()));
    return std::move(*hits);
}

}  // namespace knowledge
