/*
 * Reads and writes the setup record for the page. Saving checks the numbers first, stores the
 * record with today's local date, then answers through the reading command, so the caller gets
 * what the store holds. Each command opens its own database handle, and store errors are turned
 * into message text.
 */
#include "shell/setup_commands.hpp"

#include <charconv>

#include "base/clock.hpp"
#include "store/db.hpp"
#include "shell/setup_store.hpp"

namespace shell {

std::string plain_decimal(double value) {
    // The shortest digits that read back as the value ("1e+23", not the
    // binary value's 99999999999999991611392), then the exponent written out.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);  // nan, inf
    std::string out;
    std::string_view mantissa = text.substr(0, e);
    if (mantissa.starts_with('-')) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars rejects a leading plus, so it is skipped; a minus is parsed as part of the
    // number.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The point stands after `point` digits; pad with zeros on either side.
    const long point = 1L + exponent;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::expected<shell::Setup, std::string> setup_get(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto setup = shell::load_setup(*db);
    if (!setup) return std::unexpected(store::message(setup.error()));
    return *setup;
}

std::expected<shell::Setup, std::string> setup_set(const store::AppState& state, SetupSetArgs args) {
    // These names refer into `args`, so the moves below empty its strings. Absent values skip
    // their checks, and the negated range test also refuses a NaN headcount.
    auto& [headcount, target_atmark, target_by, since, katachi, yakuin_hoshu_monthly] = args;
    // Every check before anything is opened or written.
    if (headcount && !(*headcount >= 0.1 && *headcount <= 10000.0))
        return std::unexpected("スタッフ数は 0.1〜10000 の間で入れてください（受け取った値：" +
                               plain_decimal(*headcount) + "）");
    if (target_atmark && *target_atmark < 0) return std::unexpected("目標の＠に負の数は入れられません");
    if (yakuin_hoshu_monthly && *yakuin_hoshu_monthly < 0)
        return std::unexpected("役員相当額に負の数は入れられません");

    shell::Setup record{true,   headcount, target_atmark, std::move(target_by), std::move(since),
                          std::move(katachi), yakuin_hoshu_monthly, std::nullopt};
    std::string today = base::today_local();
    {
        // The block ends this handle's lifetime before setup_get opens another.
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        if (auto saved = shell::save_setup(*db, record, today); !saved)
            return std::unexpected(store::message(saved.error()));
    }
    return setup_get(state);
}

}  // namespace shell
