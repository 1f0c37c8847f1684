// The records index: the user's Markdown notes copied, chunk by chunk, into
// the full-text table `kiroku_fts`, with one state row that says when it was
// last rebuilt and how big it is. Nothing is ever written into the notes'
// folders.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace knowledge {

// A note holding more than this is not read: it counts as skipped.
inline constexpr std::uint64_t kMaxNoteBytes = std::uint64_t{16} << 20;

struct KirokuReindexReport {
    std::uint64_t chunk_count = 0;
    std::uint64_t doc_count = 0;
    std::uint64_t skipped = 0;  // found by the walk but not written
    std::vector<std::string> sources_found;
    friend bool operator==(const KirokuReindexReport&, const KirokuReindexReport&) = default;

    DESCRIBE_RECORD(KirokuReindexReport, chunk_count, doc_count, skipped, sources_found);
};

struct KirokuIndexState {
    std::uint64_t chunk_count = 0;
    std::uint64_t doc_count = 0;
    std::optional<std::string> indexed_at;  // none before the first rebuild
    std::vector<std::string> sources_found;
    friend bool operator==(const KirokuIndexState&, const KirokuIndexState&) = default;

    DESCRIBE_RECORD(KirokuIndexState, chunk_count, doc_count, indexed_at, sources_found);
};

// Empties the index and fills it again from the notes as they are now, in
// one transaction: a failure leaves the index and its state as they were.
std::expected<KirokuReindexReport, store::Error> reindex_kiroku(const store::Db& db);

// The state row (zeros and no time without one) and the folders found now.
std::expected<KirokuIndexState, store::Error> read_kiroku_index_state(const store::Db& db);

std::expected<KirokuReindexReport, std::string> kiroku_reindex(const store::AppState& state);
std::expected<KirokuIndexState, std::string> kiroku_status(const store::AppState& state);

}  // namespace knowledge
