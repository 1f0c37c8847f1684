/*
 * Shapes rows, names and texts already in memory into the lists that callers use; only
 * collect_rule_file_paths looks at the disk. The functions keep no state and can be called in any
 * order. The trial-balance collectors read loosely shaped JSON through values_of, name_of and the
 * number readers, where a missing or mistyped part becomes null or none and the collector decides
 * whether to drop the row. The text collectors differ in how they treat line ends and blank lines,
 * so they are not interchangeable.
 */
#include "store/list_shaping.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "store/schema_upgrades.hpp"
#include "base/text_readers.hpp"

namespace store {

namespace {

// The pointer leads into `row` and lasts no longer than it does.
const base::JsonArray* values_of(const base::Json& row) {
    const base::Json* v = row.find("values");
    return v && v->is_array() ? &v->as_array() : nullptr;
}

const std::string* name_of(const base::Json& row) {
    const base::Json* n = row.find("name");
    return n && n->is_string() ? &n->as_string() : nullptr;
}

// A JSON number as a signed integer: reals and large unsigned values cut
// toward zero and held to the 64-bit range, NaN as 0.
std::optional<std::int64_t> number_as_i64(const base::Json& v) {
    if (v.is_i64()) return std::get<std::int64_t>(v.value);
    if (v.is_u64()) {
        auto u = std::get<std::uint64_t>(v.value);
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_double()) {
        double d = std::get<double>(v.value);
        // NaN has to go first: it fails both range tests below and would reach a cast that is
        // undefined for it.
        if (std::isnan(d)) return 0;
        // The literal is 2^63, one above the largest signed value, which a double cannot hold
        // exactly. With `>=`, 2^63 itself is held to the maximum, and the next double below it
        // still fits the cast.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> number_as_double(const base::Json& v) {
    if (v.is_double()) return std::get<double>(v.value);
    if (v.is_i64()) return static_cast<double>(std::get<std::int64_t>(v.value));
    if (v.is_u64()) return static_cast<double>(std::get<std::uint64_t>(v.value));
    return std::nullopt;
}

}  // namespace

// Gives the fourth element of `values` as a whole number, so 1234.9 reads as 1234. None when the
// array is absent, has three elements or fewer, or holds no number there.
std::optional<std::int64_t> json_values_array(const base::Json& row) {
    const auto* values = values_of(row);
    if (!values || values->size() <= 3) return std::nullopt;
    return number_as_i64((*values)[3]);
}

// Keeps every named row, even one without a balance, so its positions need not match those of the
// two collectors below.
std::vector<std::string> collect_trial_balance_accounts(const std::vector<base::Json>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (const auto* n = name_of(r)) out.push_back(*n);
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> collect_trial_balance_rows(const std::vector<base::Json>& rows) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& r : rows) {
        const auto* n = name_of(r);
        auto balance = json_values_array(r);
        // The balance is tested after the cut to a whole number, so 0.4 counts as zero and its row
        // is dropped.
        if (n && balance && *balance != 0) out.emplace_back(*n, *balance);
    }
    return out;
}

std::vector<std::tuple<std::string, std::int64_t, double>> collect_trial_balance_pct_rows(
    const std::vector<base::Json>& rows) {
    std::vector<std::tuple<std::string, std::int64_t, double>> out;
    for (const auto& r : rows) {
        const auto* n = name_of(r);
        auto balance = json_values_array(r);
        if (!n || !balance || *balance == 0) continue;
        double ratio = 0.0;
        const auto* values = values_of(r);
        // A missing or non-numeric fifth element leaves the ratio at 0.0 and keeps the row; only
        // the name and the balance decide whether it stays.
        if (values && values->size() > 4)
            if (auto d = number_as_double((*values)[4])) ratio = *d;
        out.emplace_back(*n, *balance, ratio);
    }
    return out;
}

std::vector<std::size_t> collect_month_columns(const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& n = names[i];
        // all_of is true for an empty string, hence the separate test. "4" and "12" pass, "4月"
        // does not.
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> collect_sales_months(const std::vector<std::string>& months,
                                              const std::vector<std::int64_t>& sales) {
    std::vector<std::size_t> out;
    // Stops at the shorter list, so neither is read past its end. Negative sales count as sales.
    for (std::size_t i = 0; i < std::min(months.size(), sales.size()); ++i)
        if (sales[i] != 0) out.push_back(i);
    return out;
}

std::vector<base::Json> collect_class_groups(const std::map<std::pair<int, bool>, ClassAggregate>& groups) {
    std::vector<base::Json> out;
    // The map's order sets the output order: by class, and within a class inactive before active.
    for (const auto& [key, agg] : groups) {
        // A group with no members averages 0 instead of dividing by zero.
        auto avg = [&](std::int64_t sum) { return agg.count < 1 ? std::int64_t{0} : sum / agg.count; };
        base::JsonObject g;
        g["class"] = key.first;
        g["active"] = key.second;
        g["count"] = agg.count;
        g["avg_total"] = avg(agg.total_sum);
        g["avg_stay_days"] = avg(agg.stay_days_sum);
        // the same stay figure, as the screen has always shown it
        g["avg_days_since_first"] = avg(agg.stay_days_sum);
        out.emplace_back(std::move(g));
    }
    return out;
}

std::vector<std::string> collect_missing_csv_headers(const std::vector<std::string>& required,
                                                     const std::set<std::string, std::less<>>& present) {
    std::vector<std::string> out;
    for (const auto& r : required)
        if (!present.contains(r)) out.push_back(r);
    return out;
}

// The views point into `text`, which must outlive them. A final line break adds no empty line, and
// a CR is removed only before an LF: "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

// Unlike split_lines, this keeps every CR and the empty piece after a final LF, so joining the
// pieces with LF gives back the exact text: "a\n" becomes "a" and "", and empty text becomes one
// empty line.
std::vector<std::string> collect_persona_file_lines(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        auto lf = text.find('\n');
        out.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) return out;
        text.remove_prefix(lf + 1);
    }
}

std::vector<std::string> collect_taiwa_answer_parts(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : split_lines(text)) {
        auto t = base::trim_unicode(line);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::vector<std::string> collect_clean_text_parts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& s : texts) {
        auto t = base::trim_unicode(s);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// Follows the order of `sample`, and a name repeated there is repeated in the result. Names must
// match byte for byte.
std::vector<std::string> collect_common_columns(const std::vector<std::string>& sample,
                                                const std::vector<std::string>& main) {
    std::vector<std::string> out;
    for (const auto& name : sample)
        if (std::find(main.begin(), main.end(), name) != main.end()) out.push_back(name);
    return out;
}

std::vector<std::string> collect_non_alter_lines(std::string_view script) {
    std::vector<std::string> out;
    for (auto line : split_lines(script))
        if (keep_non_alter_line(line)) out.emplace_back(line);
    return out;
}

// Returns the bare file names, not joined to `folder`, in the order of the table.
std::vector<std::string> collect_rule_file_paths(const std::string& folder) {
    static constexpr std::string_view kRuleFiles[] = {"CLAUDE.md", "AGENTS.md", "GEMINI.md", ".cursorrules",
                                                      ".clinerules"};
    std::vector<std::string> out;
    for (auto name : kRuleFiles) {
        std::error_code ec;
        // With the error code passed in, a missing or unreadable folder counts as no such file
        // instead of throwing.
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ec)) out.emplace_back(name);
    }
    return out;
}

// Compares the first ten characters with the cutoff byte by byte, which follows date order only
// for zero-padded text. "2024-05-01 09:30" passes the cutoff "2024-05-01", but not "2024-05-01
// 00:00", because the shortened text is a prefix of that cutoff and sorts before it.
bool passes_aidoku_cutoff(std::string_view modified_at_jst, std::string_view cutoff) {
    // Ten characters: a character's bytes after its first are 10xxxxxx.
    std::size_t end = 0, chars = 0;
    while (end < modified_at_jst.size()) {
        // Only a character's first byte is counted, and the loop stops at the eleventh, so the cut
        // never splits a character. Shorter text is compared whole.
        if ((static_cast<unsigned char>(modified_at_jst[end]) & 0xC0) != 0x80 && chars++ == 10) break;
        ++end;
    }
    return modified_at_jst.substr(0, end) >= cutoff;
}

}  // namespace store
