// The tray icon's tooltip: whether the accounting link is made and when the
// last fetch succeeded, the time shown in the user's local time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dispatch/context.hpp"
#include "mflink/mf_records.hpp"

namespace app {

// The text before the tooltip is first refreshed.
inline constexpr std::string_view kTrayInitialTooltip = "トルヴァネル";

// The tooltip for a link state and the already formatted time of the last
// successful fetch.
std::string tray_tooltip_text(bool connected, const std::optional<std::string>& last_fetch_time);

// A database time "YYYY-MM-DD HH:MM:SS" (UTC) in local time, same form, by
// the TZ setting; a text of any other form is returned unchanged.
std::string utc_text_to_local(std::string_view utc_text);

// The tooltip for a status answer.
std::string tray_tooltip_for(const money::MfStatus& status);

// What the tooltip adds after a fetch in the background that ended the sample.
inline constexpr std::string_view kSampleEndedNote = "・サンプルデータを消して、ご自身のデータに切り替えました";

// Reads the status (database and credential file) and builds the tooltip;
// `sample_ended` when the fetch just made ended the sample.
std::string read_tray_tooltip(const store::AppState& state, bool sample_ended = false);

}  // namespace app
