/*
 * Turns the scans of the registered folders into one text block of recent titles. The entries of
 * all readable scans are gathered as pointers, sorted newest first, cut by date and number, and
 * written out under a fixed header. The scans must therefore live until the text is built. When
 * nothing is left the result is none, so the header never stands alone.
 */
#include "knowledge/aidoku_prefix.hpp"

#include <chrono>
#include <limits>

#include "base/clock.hpp"
#include "base/list_order.hpp"
#include "knowledge/aidoku_config.hpp"
#include "knowledge/aidoku_lists.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "knowledge/consultation_text.hpp"

namespace knowledge {

namespace {

constexpr std::string_view kHeader =
    "（お使いの AI で、直近に相談された題目を下に並べます。この一つひとつが「何をされていたか」は分かっていません。"
    "気になったものがあれば、AI-Kavo の側から「これは何をされていましたか」とお客さまに聞いてください。"
    "**かかった時間の数字は渡っていません**。ここに並んだ題目だけを手がかりに、今日の相談につながる話題を"
    "掘り起こしてください。）\n";

// Before the first of January of year 1 every cut-off keeps the same
// consultations (their times are 1970 or later, and an empty time never
// passes), so a wider window is held there instead of overflowing.
constexpr std::int64_t kEarliestCutoff = -62'135'596'800;

// The JST date sinceDays before now, or none without a window.
std::optional<std::string> cutoff_date(std::int64_t since_days) {
    if (since_days <= 0) return std::nullopt;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(base::now().time_since_epoch()).count();
    if (now < 0) return std::nullopt;
    // Dividing first keeps the multiplication from overflowing. With now at 1,700,000,000 the
    // quotient is 738,837: a window of 7 days goes back 604,800 seconds, while 738,838 days or
    // more stop at the earliest cut-off.
    std::int64_t back = since_days > (now - kEarliestCutoff) / 86'400 ? now - kEarliestCutoff : since_days * 86'400;
    // The offset is added before the date is cut out, so the day changes at midnight in Japan and
    // not at midnight UTC.
    return format_jst(now - back + kJstOffsetSeconds).substr(0, 10);
}

}  // namespace

std::string_view aidoku_tool_label(std::string_view engine) {
    if (engine == "claude_code") return "Claude Code";
    if (engine == "codex") return "Codex CLI";
    if (engine == "cursor") return "Cursor";
    if (engine == "gemini") return "Gemini";
    return "その他";
}

std::optional<std::string> aidoku_recent_titles_prompt(const std::vector<AidokuFolderScan>& scans,
                                                       std::int64_t since_days, std::uint64_t top_n) {
    auto gathered = collect_aidoku_history(scans);
    if (gathered.empty()) return std::nullopt;
    // The times are compared as text, and an empty one sorts last. Sorting must come before the
    // cut to `top_n`, which keeps the first entries it meets. Entries with equal times stay in
    // scan order.
    base::sort_stable(gathered, [](const AidokuSession* a, const AidokuSession* b) {
        return a->modified_at_jst > b->modified_at_jst;
    });
    // Where size_t is narrower than 64 bits, a plain cast could turn a huge `top_n` into a small
    // one, so it is held at the maximum.
    std::size_t n = top_n > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                      : static_cast<std::size_t>(top_n);
    auto kept = collect_aidoku_titles(gathered, cutoff_date(since_days), n);
    if (kept.empty()) return std::nullopt;
    std::string text(kHeader);
    for (const AidokuSession* s : kept) {
        text += "・";
        text += aidoku_tool_label(s->engine);
        text += " / ";
        text += s->modified_at_jst;
        text += "\n  題：";
        text += s->name;
        text += '\n';
    }
    return text;
}

std::optional<std::string> format_aidoku_prefix(const std::filesystem::path& config_dir, std::int64_t since_days,
                                                std::uint64_t top_n) {
    return aidoku_recent_titles_prompt(scan_aidoku_folders(load_aidoku_config(config_dir)), since_days, top_n);
}

}  // namespace knowledge
