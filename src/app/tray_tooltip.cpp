/*
 * Builds the tray icon's tooltip from the link status: not connected, connected without a fetch,
 * or connected with the last fetch time. read_tray_tooltip gets the status, tray_tooltip_for turns
 * its UTC time into local time, and tray_tooltip_text picks the wording. A time that cannot be
 * converted is shown as it came.
 */
#include "app/tray_tooltip.hpp"

#include <ctime>

#include "mflink/link_keys.hpp"

namespace app {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    // Nothing here checks the length: the caller must know that `text` reaches `pos + count`.
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string tray_tooltip_text(bool connected, const std::optional<std::string>& last_fetch_time) {
    if (!connected) return "トルヴァネル（未連携）";
    if (!last_fetch_time) return "トルヴァネル（連携済み・取得はまだ）";
    return "トルヴァネル  最終取得 " + *last_fetch_time;
}

std::string utc_text_to_local(std::string_view utc_text) {
    const std::string unchanged(utc_text);
    // The length is tested first, so the fixed positions read after it exist.
    if (utc_text.size() != 19 || utc_text[4] != '-' || utc_text[7] != '-' || utc_text[10] != ' ' ||
        utc_text[13] != ':' || utc_text[16] != ':')
        return unchanged;
    std::tm tm{};
    int year = 0, month = 0;
    if (!read_digits(utc_text, 0, 4, year) || !read_digits(utc_text, 5, 2, month) ||
        !read_digits(utc_text, 8, 2, tm.tm_mday) || !read_digits(utc_text, 11, 2, tm.tm_hour) ||
        !read_digits(utc_text, 14, 2, tm.tm_min) || !read_digits(utc_text, 17, 2, tm.tm_sec))
        return unchanged;
    // tm counts years from 1900 and months from 0: "2026-03" is stored as 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    // timegm rewrites its argument, so the fields as read are kept for the comparison.
    const std::tm given = tm;
    std::time_t at = timegm(&tm);
    // timegm carries out-of-range fields over (2026-02-30 would become March):
    // only a time that reads back unchanged is a real one.
    if (tm.tm_year != given.tm_year || tm.tm_mon != given.tm_mon || tm.tm_mday != given.tm_mday ||
        tm.tm_hour != given.tm_hour || tm.tm_min != given.tm_min || tm.tm_sec != given.tm_sec)
        return unchanged;
    std::tm local{};
    // localtime_r, unlike localtime, need not look at the time zone setting by itself.
    tzset();
    if (!localtime_r(&at, &local)) return unchanged;
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0) return unchanged;
    return buf;
}

std::string tray_tooltip_for(const money::MfStatus& status) {
    std::optional<std::string> shown;
    if (status.last_sync_at) shown = utc_text_to_local(*status.last_sync_at);
    return tray_tooltip_text(status.connected, shown);
}

std::string read_tray_tooltip(const store::AppState& state, bool sample_ended) {
    std::string text = tray_tooltip_for(money::mf_status(state));
    if (sample_ended) text += kSampleEndedNote;
    return text;
}

}  // namespace app
