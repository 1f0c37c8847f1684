// In-memory list shaping shared by several screens' commands: report rows,
// positions, lines, names and folders. None of them fails; each keeps the
// order of its input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace store {

// The closing balance of a report row: element 3 of `values` as an integer.
std::optional<std::int64_t> json_values_array(const base::Json& row);

std::vector<std::string> collect_trial_balance_accounts(const std::vector<base::Json>& rows);
std::vector<std::pair<std::string, std::int64_t>> collect_trial_balance_rows(const std::vector<base::Json>& rows);
std::vector<std::tuple<std::string, std::int64_t, double>> collect_trial_balance_pct_rows(
    const std::vector<base::Json>& rows);

// Positions of the names made only of ASCII digits.
std::vector<std::size_t> collect_month_columns(const std::vector<std::string>& names);
// Positions below both lengths whose sales figure is not 0.
std::vector<std::size_t> collect_sales_months(const std::vector<std::string>& months,
                                              const std::vector<std::int64_t>& sales);

struct ClassAggregate {
    std::int64_t count = 0;
    std::int64_t total_sum = 0;
    std::int64_t stay_days_sum = 0;
};
// One group object per (class, active) entry.
std::vector<base::Json> collect_class_groups(const std::map<std::pair<int, bool>, ClassAggregate>& groups);

std::vector<std::string> collect_missing_csv_headers(const std::vector<std::string>& required,
                                                     const std::set<std::string, std::less<>>& present);

// Lines: cut at each line feed, a CR before it removed; no empty line after
// a final line feed; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);
// Every piece between line feeds, empty ones and CRs kept.
std::vector<std::string> collect_persona_file_lines(std::string_view text);
// The trimmed non-empty lines.
std::vector<std::string> collect_taiwa_answer_parts(std::string_view text);
// The trimmed non-empty texts.
std::vector<std::string> collect_clean_text_parts(const std::vector<std::string>& texts);
// The sample's names that the main table also has, in the sample's order.
std::vector<std::string> collect_common_columns(const std::vector<std::string>& sample,
                                                const std::vector<std::string>& main);
// The lines of a script that are not ALTER TABLE statements, as they are.
std::vector<std::string> collect_non_alter_lines(std::string_view script);
// Which of the AI tools' rules files the folder holds (files only).
std::vector<std::string> collect_rule_file_paths(const std::string& folder);

// The AI-history steps below are written over the records' shapes, so that
// they serve the knowledge subsystem's records without this layer naming
// them.

// One folder per candidate that `to_folder(candidate, home)` gives one for
// (it gives none when the candidate's folder is missing).
template <class Candidates, class ToFolder>
auto collect_aidoku_candidates(const Candidates& candidates, const std::filesystem::path& home, ToFolder to_folder) {
    using Folder = typename decltype(to_folder(*std::begin(candidates), home))::value_type;
    std::vector<Folder> out;
    for (const auto& c : candidates)
        if (auto folder = to_folder(c, home)) out.push_back(std::move(*folder));
    return out;
}

// Every history entry (`sessions`) of the scans whose `readable` is set, in
// order.
template <class Scan>
auto collect_aidoku_history(const std::vector<Scan>& scans) {
    std::vector<const typename decltype(Scan::sessions)::value_type*> out;
    for (const auto& scan : scans)
        if (scan.readable)
            for (const auto& s : scan.sessions) out.push_back(&s);
    return out;
}

// Whether a modification time passes the cut-off date: its first 10
// characters compared with the date byte by byte, not less.
bool passes_aidoku_cutoff(std::string_view modified_at_jst, std::string_view cutoff);

// The first `top_n` entries whose `modified_at_jst` passes the cut-off (all
// pass without one).
template <class Session>
std::vector<const Session*> collect_aidoku_titles(const std::vector<const Session*>& entries,
                                                  const std::optional<std::string>& cutoff, std::size_t top_n) {
    std::vector<const Session*> out;
    for (const Session* s : entries) {
        if (out.size() >= top_n) break;
        if (!cutoff || passes_aidoku_cutoff(s->modified_at_jst, *cutoff)) out.push_back(s);
    }
    return out;
}

}  // namespace store
