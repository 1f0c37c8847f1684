/*
 * Turns one JSON element of a subscriber or applicant list into a customer row. Both kinds share
 * the same field reading and differ only in the inflow text built from the funnel or event name.
 * No element is rejected: what is missing stays empty, and the name falls back step by step to a
 * fixed placeholder.
 */
#include "sales/utage_people.hpp"

#include "base/text_readers.hpp"

namespace sales {

namespace {

std::string text_or_empty(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

UtageCustomerRow parse_person(const base::Json& element, std::string inflow) {
    UtageCustomerRow row;
    row.inflow_source = std::move(inflow);
    if (!element.is_object()) {
        row.name = "(名前無し)";
        return row;
    }
    row.email = non_empty_text(element, "mail");
    row.name_kana = non_empty_text(element, "kana");
    row.created_at = non_empty_text(element, "created_at");
    row.reader_id = non_empty_text(element, "common_reader_id");
    // Comes after the email is read, since the address is a fallback for the name.
    row.name = utage_display_name(element, row.email);
    return row;
}

}  // namespace

std::optional<std::string> non_empty_text(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    // A text of blanks alone is kept, as nothing is trimmed here.
    if (!v || !v->is_string() || v->as_string().empty()) return std::nullopt;
    return v->as_string();
}

std::string utage_display_name(const base::Json& element, const std::optional<std::string>& email) {
    // With only one part present the joining space is trimmed off again; with neither, only the
    // space remains and the next source is tried.
    std::string joined = text_or_empty(element, "sei") + " " + text_or_empty(element, "mei");
    std::string_view trimmed = base::trim_unicode(joined);
    if (!trimmed.empty()) return std::string(trimmed);
    if (auto name = non_empty_text(element, "name")) return *name;
    if (email) return *email;
    return "(名前無し)";
}

UtageCustomerRow parse_utage_subscriber(const base::Json& element, std::string_view funnel_name) {
    return parse_person(element, "UTAGE / " + std::string(funnel_name));
}

UtageCustomerRow parse_utage_applicant(const base::Json& element, std::string_view event_name) {
    return parse_person(element, "UTAGE / event " + std::string(event_name));
}

}  // namespace sales
