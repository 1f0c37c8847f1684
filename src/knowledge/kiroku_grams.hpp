// The short-term table beside the records index. The trigram index cannot
// answer a term of one or two characters, which otherwise means reading the
// body of every chunk; this table holds, for each chunk, every one- and
// two-character sequence of its body, so such a term is one lookup, and a
// term that no note holds is ruled out at once.
//
// The rebuild fills it with the same row ids as `kiroku_fts` and then marks
// it with a copy of the state row it wrote. A search uses it only while the
// two rows agree: a file from before the table, or one rebuilt since by a
// program that does not know it, is searched by reading the chunks until the
// next rebuild fills the table again.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace knowledge {

// The distinct one- and two-character sequences of `text`, ASCII letters in
// lower case, separated by spaces, in byte order. ASCII characters other
// than letters and digits (white space, line feeds, punctuation, quotes)
// are in no sequence: the table's tokenizer would split there.
std::string kiroku_grams(std::string_view text);

// Whether the table can answer for the term: one or two characters, none of
// them an ASCII character other than a letter or digit.
bool kiroku_grams_serve(std::string_view term);

// Makes the table when it is missing and empties it.
std::expected<void, store::Error> clear_kiroku_grams(const store::Db& db);
// The sequences of one chunk's body, under the chunk's row id.
std::expected<void, store::Error> add_kiroku_grams(const store::Db& db, std::int64_t rowid, std::string_view body);
// Copies the state row of `kiroku_index_state`, which the rebuild has just
// written, as the table's own.
std::expected<void, store::Error> mark_kiroku_grams(const store::Db& db);

// Whether the table belongs to the rows in `kiroku_fts` now (see above).
std::expected<bool, store::Error> kiroku_grams_in_step(const store::Db& db);

// The row ids of the chunks whose body holds the term (case of ASCII letters
// aside), in ascending order; a term the table serves.
std::expected<store::Stmt, store::Error> kiroku_gram_candidates(const store::Db& db, std::string_view term);

}  // namespace knowledge
