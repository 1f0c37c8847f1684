/*
 * Fetches all funnels with their subscribers, then all events with their applicants, collects the
 * people as customer rows in memory, and writes to the database only after the last request. The
 * key, the period and the database are checked before the first request. A failing funnel or event
 * list ends the run with nothing written, while a failure within one funnel or event is noted in
 * the result and the run goes on. Paging is the same everywhere: pages count from 1 and
 * utage_has_next_page decides when to stop.
 */
#include "sales/utage_import.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "base/json_members.hpp"
#include "sales/period_bounds.hpp"
#include "net/service_origins.hpp"
#include "sales/utage_people.hpp"
#include "sales/utage_store.hpp"

namespace sales {

namespace {

// These caps count pages, not entries: at 100 per page, 200 pages hold up to 20000 funnels and 500
// pages up to 50000 people of one funnel or event.
constexpr std::int64_t kFunnelListCap = 200;
constexpr std::int64_t kEventListCap = 100;
constexpr std::int64_t kPeopleCap = 500;

const base::JsonArray& data_of(const base::Json& answer) {
    // Static, so the returned reference stays valid when there is no array. Otherwise the
    // reference points into the answer, which must outlive its use.
    static const base::JsonArray empty;
    const base::Json* data = answer.find("data");
    return data && data->is_array() ? data->as_array() : empty;
}

std::optional<std::int64_t> meta_member(const base::Json& answer, std::string_view key) {
    return base::int_member(answer.find("meta"), key);
}

struct ListEntry {
    std::string id;
    std::string name;
};

// Entries whose "id" is a non-empty string.
void take_entries(const base::Json& answer, std::vector<ListEntry>& out) {
    for (const auto& e : data_of(answer)) {
        const base::Json* id = e.find("id");
        // Without an id the path to the entry's people cannot be built, so the entry is skipped; a
        // missing name only becomes empty.
        if (!id || !id->is_string() || id->as_string().empty()) continue;
        out.push_back({id->as_string(), base::text_member(&e, "name").value_or("")});
    }
}

// One list (funnels or events): its pages until the page rule stops; the
// first error text ends it.
std::expected<std::vector<ListEntry>, std::string> fetch_list(const std::string& prefix, std::int64_t cap,
                                                              const std::string& key, const UtageTiming& timing) {
    auto client = utage_http_client();
    if (!client) return std::unexpected(client.error());
    std::vector<ListEntry> entries;
    for (std::int64_t page = 1;; ++page) {
        auto answer = utage_request(*client, prefix + std::to_string(page), key, timing);
        // The entries of earlier pages are dropped with the error, so a caller never takes a
        // partial list for a full one.
        if (!answer) return std::unexpected(answer.error());
        take_entries(*answer, entries);
        if (!utage_has_next_page(*answer, page, cap)) return entries;
    }
}

// One funnel's or event's people, page after page; none of them when a
// page fails.
std::expected<std::vector<base::Json>, std::string> fetch_people(const std::string& prefix, const std::string& key,
                                                                 const UtageTiming& timing,
                                                                 std::uint64_t& api_calls) {
    auto client = utage_http_client();
    if (!client) return std::unexpected(client.error());
    std::vector<base::Json> people;
    for (std::int64_t page = 1;; ++page) {
        // Counted before the request, so a failing page counts too. Retries inside utage_request
        // are not counted.
        ++api_calls;
        auto answer = utage_request(*client, prefix + std::to_string(page), key, timing);
        if (!answer) return std::unexpected(answer.error());
        for (const auto& e : data_of(*answer)) people.push_back(e);
        if (!utage_has_next_page(*answer, page, kPeopleCap)) return people;
    }
}

}  // namespace

// With 100 per page and a total of 250, pages 1 and 2 lead on and page 3 stops, as it holds only
// 50. With a total of 200, page 2 stops because 200 have been seen. A missing total reads as 0 and
// stops after the current page.
bool utage_has_next_page(const base::Json& answer, std::int64_t page, std::int64_t cap) {
    auto n = static_cast<std::int64_t>(data_of(answer).size());
    std::int64_t per_page = meta_member(answer, "per_page").value_or(100);
    std::int64_t total = meta_member(answer, "total").value_or(0);
    // The empty page is tested by itself because a per_page of 0 or less from the service would
    // let it pass the second test.
    if (n == 0 || n < per_page) return false;
    std::int64_t seen = 0;
    // A product beyond 64 bits has seen more than any total.
    if (__builtin_mul_overflow(per_page, page, &seen)) return per_page < 0 && page + 1 <= cap;
    if (seen >= total) return false;
    return page + 1 <= cap;
}

std::int64_t utage_meta_total(const base::Json& answer) {
    auto total = meta_member(answer, "total");
    return total && *total > 0 ? *total : 0;
}

std::string utage_path_segment(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : id) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into the hex digits.
        auto c = static_cast<unsigned char>(ch);
        bool stays = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (stays) {
            out += ch;
        } else {
            out += '%';
            // High half first, then low half: "/" is 0x2F, so "a/b" becomes "a%2Fb". Text beyond
            // ASCII is encoded byte by byte.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::expected<UtageImportResult, std::string> run_utage_import(const store::AppState& state,
                                                               std::string_view from_ymd, std::string_view to_ymd,
                                                               const UtageTiming& timing) {
    auto stored = stored_service_key(kUtageKey);
    if (!stored) return std::unexpected(stored.error());
    const std::string key = std::move(*stored);
    if (auto period = check_period(from_ymd, to_ymd); !period) return std::unexpected(period.error());
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));

    UtageImportResult result;
    result.period_from = std::string(from_ymd);
    result.period_to = std::string(to_ymd);
    std::uint64_t api_calls = 1;  // the whole funnel list, however many pages
    const std::string base = net::utage_base();

    auto funnels = fetch_list(base + "/v1/funnels?per_page=100&page=", kFunnelListCap, key, timing);
    if (!funnels) return std::unexpected(funnels.error());
    // Filled by both phases and stored once at the end.
    std::vector<UtageCustomerRow> customers;
    // Each funnel's or event's people, or its failure noted and its people
    // left out.
    auto gather = [&](const ListEntry& entry, const std::string& path, const char* what, auto parse) {
        // An id "a/b" gives "/v1/funnels/a%2Fb/subscribers?per_page=100&page=", to which
        // fetch_people adds the page number.
        auto people = fetch_people(base + path + utage_path_segment(entry.id) + "/" + what + "?per_page=100&page=", key,
                                   timing, api_calls);
        if (!people) {
            tally_utage_error(people.error(), result);
            // The label is chosen by comparing the path, so this literal must stay equal to the
            // one passed in the funnel loop.
            result.errors.push_back((path == "/v1/funnels/" ? "funnel subscribers " : "event applicants ") + entry.id +
                                    ": " + people.error());
            return;
        }
        // The entry's name goes along because the parser writes it into the row's inflow source.
        for (const auto& p : *people) customers.push_back(parse(p, entry.name));
    };
    for (const auto& funnel : *funnels) gather(funnel, "/v1/funnels/", "subscribers", parse_utage_subscriber);

    ++api_calls;  // the whole event list
    auto events = fetch_list(base + "/v1/events?per_page=100&page=", kEventListCap, key, timing);
    // Returning here also discards the funnel people gathered so far, as nothing has been stored
    // yet.
    if (!events) return std::unexpected(events.error());
    for (const auto& event : *events) gather(event, "/v1/events/", "applicants", parse_utage_applicant);

    if (auto s = store_utage_customers(*db, customers, result); !s) return std::unexpected(s.error());
    // An error here comes after the customers have been stored, so the run can fail with that step
    // already done.
    if (auto r = rebuild_utage_customer_month(*db, result); !r) return std::unexpected(r.error());
    // Each list counts as one and people count by page: two funnels of 3 and 1 pages and one event
    // of 2 pages give 1 + 4 + 1 + 2 = 8.
    result.api_calls = api_calls;
    return result;
}

std::expected<UtageImportResult, std::string> utage_fetch(const store::AppState& state, UtageFetchArgs args) {
    return run_utage_import(state, args.from_ymd, args.to_ymd);
}

}  // namespace sales
