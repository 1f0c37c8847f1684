// The strategy stance: the CPF axis and the direction of the next moves,
// each the current "cpf" / "dmi" row of `axis` (the one saved last). A direction left to the
// numbers ("auto") follows the yearly gross profit per head (＠).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace advisor {

struct StanceRecord {
    std::string move_mode = "auto";
    std::optional<std::string> cpf;
    std::optional<std::string> cpf_at;
    std::optional<std::string> move_at;
    std::optional<std::string> move_effective;
    std::optional<std::string> move_reason;  // absent exactly when move_effective is
    friend bool operator==(const StanceRecord&, const StanceRecord&) = default;
};

// `atmark`: the current ＠ in yen, when known.
std::expected<StanceRecord, store::Error> load_stance(const store::Db& db, std::optional<std::int64_t> atmark);

// "未設定" for anything but the listed codes.
std::string cpf_label(std::string_view cpf);
std::string move_label(std::string_view move);

// "（私の立ち位置：{CPF line}／{direction line}）"
std::string stance_block(const StanceRecord& stance);

// The nine keys of the page's stance object, in byte order.
base::Json stance_json(const StanceRecord& stance, std::optional<std::int64_t> atmark);

struct StanceSetArgs {
    std::optional<std::string> cpf;
    std::optional<std::string> move;
    DESCRIBE_ARGS(StanceSetArgs, cpf, move);
};

// Commands.
std::expected<base::Json, std::string> stance_get(const store::AppState& state);
// Both values are checked first: a refused call stores neither.
std::expected<base::Json, std::string> stance_set(const store::AppState& state, StanceSetArgs args);

}  // namespace advisor
