/*
 * Works out which year and months a report covers, and whether a report has rows. Missing or
 * mistyped values give none or false rather than an error, so the caller decides what follows;
 * current_year_month offers a period taken from the clock alone. Dates are compared as text, which
 * matches calendar order only while both sides are written YYYY-MM-DD.
 */
#include "mflink/mf_period.hpp"

#include <ctime>
#include <limits>

#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/json_read.hpp"

namespace money {

namespace {

// A JSON integer that fits 64 bits signed, held on its lower 32 bits.
std::optional<std::int32_t> year_of(const base::Json* value) {
    if (!value) return std::nullopt;
    std::int64_t year = 0;
    if (value->is_i64()) {
        year = std::get<std::int64_t>(value->value);
    } else if (value->is_u64()) {
        auto u = std::get<std::uint64_t>(value->value);
        // A larger value would turn negative in the signed cast, so it counts as no year.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        year = static_cast<std::int64_t>(u);
    } else {
        return std::nullopt;
    }
    // Drops the upper 32 bits without a range check: 4294969321, which is 2^32 + 2025, gives 2025.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(year)));
}

const std::string* text_of(const base::Json& entry, std::string_view key) {
    const base::Json* value = entry.find(key);
    return value ? value->if_string() : nullptr;
}

// Both end days belong to the period. The empty checks matter because an empty start sorts before
// every date and would pass the comparison.
bool holds(const base::Json& entry, std::string_view today) {
    const std::string* start = text_of(entry, "start_date");
    const std::string* end = text_of(entry, "end_date");
    return start && end && !start->empty() && !end->empty() && std::string_view(*start) <= today &&
           today <= std::string_view(*end);
}

std::tm utc_tm(std::chrono::system_clock::time_point at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::optional<ReportPeriod> current_fiscal_year(std::string_view term_settings, std::string_view today) {
    auto reply = base::parse_json_value(term_settings);
    if (!reply) return std::nullopt;
    const base::Json* settings = reply->find("term_settings");
    const base::JsonArray* entries = settings ? settings->if_array() : nullptr;
    if (!entries || entries->empty()) return std::nullopt;
    // The first entry stands unless one holds today; where periods overlap, the earlier in the
    // list wins.
    const base::Json* chosen = &entries->front();
    for (const auto& entry : *entries)
        if (holds(entry, today)) {
            chosen = &entry;
            break;
        }
    auto year = year_of(chosen->find("fiscal_year"));
    const std::string* start = text_of(*chosen, "start_date");
    const std::string* end = text_of(*chosen, "end_date");
    if (!year || !start || !end) return std::nullopt;
    auto start_month = base::date_month_number(*start);
    // For 2025-04-01 to 2026-03-31, today 2025-07-10 gives months 4 to 7, and today 2026-05-02
    // gives 4 to 3. The end month may thus be smaller than the start month when the period crosses
    // a new year.
    bool outside = std::string_view(*start) > today || today > std::string_view(*end);
    auto end_month = base::date_month_number(outside ? std::string_view(*end) : today);
    if (!start_month || !end_month) return std::nullopt;
    return ReportPeriod{*year, *start_month, *end_month};
}

ReportPeriod current_year_month() {
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 mean January 2025.
    std::tm tm = utc_tm(base::now());
    return {static_cast<std::int32_t>(tm.tm_year + 1900), 1, static_cast<std::uint32_t>(tm.tm_mon + 1)};
}

bool json_rows_array(std::string_view body) {
    auto reply = base::parse_json_value(body);
    if (!reply) return false;
    const base::Json* rows = reply->find("rows");
    const base::JsonArray* list = rows ? rows->if_array() : nullptr;
    // False also covers an unreadable body, so it does not prove that the report was empty.
    return list && !list->empty();
}

}  // namespace money
