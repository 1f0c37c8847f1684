// The records search: a free question, Japanese mixed with ASCII words,
// split into terms by character class and looked up in the records index
// (MATCH for terms of three or more characters, the short-term table of
// kiroku_grams.hpp or a substring scan for the shorter ones), one hit per
// note, each with a short excerpt.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace knowledge {

struct KirokuHit {
    std::string source;
    std::string path;
    std::string title;
    std::optional<std::string> doc_date;
    std::string snippet;
    friend bool operator==(const KirokuHit&, const KirokuHit&) = default;

    DESCRIBE_RECORD(KirokuHit, source, path, title, doc_date, snippet);
};
// Written as a generic object: its keys in byte order.
base::Json to_json(const KirokuHit& hit);

struct QueryTerms {
    std::vector<std::string> long_terms;   // three or more characters: MATCH
    std::vector<std::string> short_terms;  // two characters, or one kanji: substring scan
    friend bool operator==(const QueryTerms&, const QueryTerms&) = default;
};
QueryTerms split_query_terms(std::string_view question);

// Each term without its double quotes, between double quotes: an FTS5
// phrase, so nothing in a term is read as query syntax.
std::vector<std::string> quote_kiroku_terms(const std::vector<std::string>& terms);

// About 220 characters around the first term found (the chunk's head when
// none is), line feeds as spaces, "…" where it was cut.
std::string kiroku_snippet(std::string_view chunk, const std::vector<std::string>& terms);

// At most `wanted` hits, best first.
std::expected<std::vector<KirokuHit>, store::Error> search_kiroku(const store::Db& db, std::string_view question,
                                                                  std::size_t wanted);

}  // namespace knowledge
