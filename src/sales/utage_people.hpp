// One subscriber or applicant of the UTAGE API as a customer row, read
// leniently: a member of another JSON type than expected counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace sales {

struct UtageCustomerRow {
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> name_kana;
    std::string inflow_source;
    std::optional<std::string> created_at;
    std::optional<std::string> reader_id;
};

// "sei" + " " + "mei" trimmed; else "name"; else the e-mail; else "(名前無し)".
std::string utage_display_name(const base::Json& element, const std::optional<std::string>& email);

// inflow "UTAGE / {funnel}".
UtageCustomerRow parse_utage_subscriber(const base::Json& element, std::string_view funnel_name);
// inflow "UTAGE / event {event}".
UtageCustomerRow parse_utage_applicant(const base::Json& element, std::string_view event_name);

// The member when it is a JSON string that is not empty.
std::optional<std::string> non_empty_text(const base::Json& object, std::string_view key);

}  // namespace sales
