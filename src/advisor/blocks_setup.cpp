// The user's goals and first settings for the advisor: staff, the monthly
// gross profit needed and its 4:2:2:2 split, the target ＠, dates, form.
#include <algorithm>

#include "advisor/context_blocks.hpp"
#include "shell/setup_commands.hpp"
#include "shell/setup_store.hpp"

namespace advisor {

namespace {

std::string man(std::int64_t yen) { return std::to_string(yen / 10000); }

// expense − booked + officer, or none when it does not fit.
std::optional<std::int64_t> needed_gross(std::int64_t expense, std::int64_t booked, std::int64_t officer) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(expense, booked, &out) || __builtin_add_overflow(out, officer, &out)) return std::nullopt;
    return out;
}

// The expense of a corporation's books already holds its booked 役員報酬
// (booked > 0): the owner's officer pay takes its place instead of coming
// on top of it.
void add_needed_profit(std::vector<std::string>& lines, std::int64_t expense, std::int64_t booked,
                       std::int64_t officer) {
    auto needed = needed_gross(expense, booked, officer);
    if (!needed) return;
    const std::int64_t k = *needed;
    // K × 4 ÷ 10 without overflow: the whole tenths, then the rest.
    const std::int64_t p = k / 10 * 4 + k % 10 * 4 / 10;
    const std::int64_t q = k / 10 * 2 + k % 10 * 2 / 10;
    const std::int64_t r = k - p - 2 * q;
    const std::string taken_off = booked > 0 ? " 円 − 計上済みの役員報酬 " + format_thousands(booked) : "";
    lines.push_back("今月の必要粗利 " + format_thousands(k) + " 円 ＝ 経費（月・会計÷期間） " +
                    format_thousands(expense) + taken_off + " 円 ＋ 役員報酬 " + format_thousands(officer) + " 円");
    lines.push_back("配分 4:2:2:2 = 人件費 " + format_thousands(p) + " 円／固定費 " + format_thousands(q) +
                    " 円／未来費 " + format_thousands(q) + " 円／利益 " + format_thousands(r) + " 円");
}

}  // namespace

Block setup_block(const store::Db& db, const money::MoneyMetrics& metrics) {
    auto setup = shell::load_setup(db);
    if (!setup || !setup->done) return std::nullopt;
    std::vector<std::string> lines;
    lines.push_back("スタッフ数 " + shell::plain_decimal(setup->headcount.value_or(1.0)) + " 人");
    if (metrics.monthly_expense) {
        const std::int64_t m = *metrics.monthly_expense;
        if (setup->yakuin_hoshu_monthly)
            add_needed_profit(lines, m, std::max<std::int64_t>(0, metrics.booked_officer_pay_monthly.value_or(0)),
                              *setup->yakuin_hoshu_monthly);
        else
            lines.push_back("月あたり経費 " + format_thousands(m) +
                            " 円（会計÷期間）／役員報酬（月）は未設定。設定すると必要粗利＝経費＋役員報酬 が確定します");
    }
    if (setup->target_atmark) {
        const std::int64_t t = *setup->target_atmark;
        lines.push_back("目標の＠" + man(t) + "万円");
        if (metrics.atmark) {
            const std::int64_t a = *metrics.atmark;
            // (T − A) ÷ 10000, wide enough that the difference cannot overflow.
            __extension__ using Wide = __int128;
            const auto gap = static_cast<std::int64_t>((static_cast<Wide>(t) - a) / 10000);
            lines.push_back("現在の＠は " + man(a) + " 万円（今期粗利÷スタッフ数）／目標との差 年 " +
                            std::to_string(gap) + " 万円");
        }
    }
    if (setup->target_by) lines.push_back("目標達成の期日は " + *setup->target_by);
    if (setup->since) lines.push_back("トルヴァネルを始めた日は " + *setup->since);
    if (setup->katachi) {
        const std::string& k = *setup->katachi;
        lines.push_back("形は" + (k == "hojin" ? std::string("法人") : k == "kojin" ? std::string("個人事業") : k));
    }
    return "（参考・私の目標と最初の設定：" + join_texts(lines, "／") + "）";
}

}  // namespace advisor
