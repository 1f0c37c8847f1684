// The UTAGE import: every funnel's subscribers and every event's applicants
// become customers (source "utage"), then the stored UTAGE sales are copied
// into the customers' monthly purchases. The API gives no sales.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"
#include "sales/stored_key.hpp"
#include "sales/utage_client.hpp"
#include "sales/utage_records.hpp"
#include "store/app_state.hpp"

namespace sales {

inline constexpr std::string_view kUtageNoKey =
    "UTAGE の API キーがまだ入っていません。上の欄に貼って「鍵を保存」を先に押してください。";
inline constexpr std::string_view kUtageKeyName = "utage_api_key";
inline constexpr ServiceKey kUtageKey{kUtageKeyName, "UTAGE の API キー", kUtageNoKey};

// The whole run; the period is only checked and echoed: everything the
// account holds is fetched.
std::expected<UtageImportResult, std::string> run_utage_import(const store::AppState& state,
                                                               std::string_view from_ymd, std::string_view to_ymd,
                                                               const UtageTiming& timing = real_utage_timing());

struct UtageFetchArgs {
    std::string from_ymd;
    std::string to_ymd;
    DESCRIBE_ARGS(UtageFetchArgs, from_ymd, to_ymd);
};

std::expected<UtageImportResult, std::string> utage_fetch(const store::AppState& state, UtageFetchArgs args);

// The page rule of every list: whether the page after `page` is fetched,
// given the cap of the phase.
bool utage_has_next_page(const base::Json& answer, std::int64_t page, std::int64_t cap);

// "meta"."total" when a JSON integer that is not negative, else 0.
std::int64_t utage_meta_total(const base::Json& answer);

// The text as one path segment: every byte outside the unreserved set
// percent-encoded, so an id holding "/" or "?" stays one segment.
std::string utage_path_segment(std::string_view id);

}  // namespace sales
