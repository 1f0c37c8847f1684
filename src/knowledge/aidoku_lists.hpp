// The AI-history lists: the candidate folders that exist, the entries of the
// readable scans, and the newest titles past a cut-off date. Written over
// the records' shapes, so that a test can feed them records of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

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

}  // namespace knowledge
