// What the records search answers its two users: the page's command, which
// shows the records themselves (with a hint for digging into the raw
// history when nothing is found), and the block the advisor hands its
// model so that it answers only from the records found.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "base/value_read.hpp"
#include "knowledge/kiroku_search.hpp"
#include "store/app_state.hpp"

namespace knowledge {

struct KirokuSearchArgs {
    std::string question;
    std::optional<base::Usize> limit;  // absent: 5; at most 20
    DESCRIBE_ARGS(KirokuSearchArgs, question, limit);
};

// {"deep_dig_hint": text or null, "hits": [KirokuHit, ...]}.
std::expected<base::Json, std::string> kiroku_search(const store::AppState& state, KirokuSearchArgs args);

// Two lines: that nothing was found, and a grep over the raw history for
// the question's first long term; none when the question has no long term.
std::optional<std::string> kiroku_deep_dig_hint(std::string_view question);

// The advisor's block: the first five hits with date, source, title, path
// and excerpt, or the instruction to say that nothing was found.
std::string kiroku_hits_prompt(const std::vector<KirokuHit>& hits);

}  // namespace knowledge
