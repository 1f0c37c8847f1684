// The period of an import as two day texts, read as days of the local
// calendar into UNIX seconds: the first second of the from day and the last
// second of the to day, so that a period takes what happened on its days
// where the owner lives.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sales {

inline constexpr std::string_view kPeriodOrderError =
    "期間の指定がおかしいです（「いつから」が「いつまで」より後になっています）";

// The local midnight that begins the day ("%Y-%m-%d" after trimming), or
// "日付の形が違います（{text as given}）：{reason}".
std::expected<std::int64_t, std::string> ymd_to_epoch_seconds(std::string_view text);
// The last second of the local day, the same failures.
std::expected<std::int64_t, std::string> ymd_to_epoch_end_seconds(std::string_view text);

struct PeriodBounds {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// Both days read (from first), and from not after to.
std::expected<PeriodBounds, std::string> check_period(std::string_view from_ymd, std::string_view to_ymd);

}  // namespace sales
