#include "shell/setup_commands.hpp"

#include <charconv>

#include "base/clock.hpp"
#include "store/db.hpp"
#include "shell/setup_store.hpp"

namespace shell {

std::string plain_decimal(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::expected<shell::Setup, std::string> setup_get(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(db.error());
    auto setup = shell::load_setup(*db);
    if (!setup) return std::unexpected(store::message(setup.error()));
    return *setup;
}

std::expected<shell::Setup, std::string> setup_set(const store::AppState& state, SetupSetArgs args) {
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
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(db.error());
        if (auto saved = shell::save_setup(*db, record, today); !saved)
            return std::unexpected(store::message(saved.error()));
    }
    return setup_get(state);
}

}  // namespace shell
