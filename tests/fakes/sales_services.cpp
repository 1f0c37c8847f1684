/*
 * Serves two paged JSON APIs from lists held in memory, on a shared base that records requests,
 * holds chosen paths and plays scripted routes. A request passes the key check first, then the
 * record, the hold and the routes, and only when no route matches is it answered from the lists.
 * The base's mutex also guards the subclasses' data; it is not recursive, so the handlers take it
 * only after the base's recording methods have returned. Handlers must be registered before the
 * server is started, which each constructor does last.
 */
#include "sales_services.hpp"

#include <algorithm>

#include "base/json_read.hpp"
#include "fake_support.hpp"

namespace test_fakes {

namespace {

// The query as sent, decoded pair by pair: httplib's own map loses the order.
std::vector<std::pair<std::string, std::string>> ordered_query(const httplib::Request& req) {
    std::vector<std::pair<std::string, std::string>> out;
    auto at = req.target.find('?');
    if (at == std::string::npos) return out;
    std::string_view rest = std::string_view(req.target).substr(at + 1);
    // Pairs are split before decoding, so an encoded "&" or "=" stays inside its name or value.
    // "a=1&b" gives ("a", "1") and ("b", ""), and a "+" becomes a space.
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        auto eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        out.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
    }
    return out;
}

// The fallback covers a missing or empty value, text that does not start with a number, and a
// number out of range. Trailing text is ignored: "12x" reads as 12.
std::int64_t number_param(const SalesRequest& r, std::string_view name, std::int64_t fallback) {
    std::string v = r.param(name);
    if (v.empty()) return fallback;
    try {
        return std::stoll(v);
    } catch (...) {
        return fallback;
    }
}

std::int64_t created_of(const base::Json& charge) { return int_member(charge, "created").value_or(0); }

std::string id_of(const base::Json& object) { return text_member(object, "id").value_or(""); }

// A Stripe list page: `limit` of the objects picked (indices into `all`)
// after `starting_after`.
std::string list_page(const std::vector<base::Json>& all, const std::map<std::string, std::size_t>& by_id,
                      const std::vector<std::size_t>& picked, const SalesRequest& r) {
    // At least 1, since a limit of 0 would give an empty page that still says has_more, and a
    // client could never move on.
    auto limit = static_cast<std::size_t>(std::max<std::int64_t>(1, number_param(r, "limit", 10)));
    std::size_t from = 0;
    if (std::string after = r.param("starting_after"); !after.empty()) {
        auto known = by_id.find(after);
        // The binary search needs `picked` in rising order, which both callers ensure by adding
        // indices from 0 upwards. With picked {2, 5, 7} and starting_after naming the object at
        // index 5, the search stops at position 1, so the page starts at position 2, the object at
        // index 7.
        auto it = known == by_id.end() ? picked.end() : std::lower_bound(picked.begin(), picked.end(), known->second);
        // An unknown ID, or one whose object was not picked, starts past the end: the page is
        // empty and has_more is false.
        from = it == picked.end() || *it != known->second ? picked.size() : static_cast<std::size_t>(it - picked.begin()) + 1;
    }
    base::JsonArray data;
    for (std::size_t i = from; i < picked.size() && data.size() < limit; ++i) data.push_back(all[picked[i]]);
    // With 5 picked, from 2 and a page of 2, 4 < 5 says there is more; the next page holds the
    // last one and 5 < 5 ends it.
    bool more = from + data.size() < picked.size();
    return base::write_json(base::JsonObject{{"object", "list"}, {"data", std::move(data)}, {"has_more", more}});
}

std::vector<std::size_t> every_index(std::size_t n) {
    std::vector<std::size_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

}  // namespace

std::string SalesRequest::header(std::string_view name) const { return header_in(headers, name).value_or(""); }

std::string SalesRequest::param(std::string_view name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return "";
}

SalesFakeBase::~SalesFakeBase() {
    release_held();
    stop_serving(server_, thread_);
}

void SalesFakeBase::hold(std::string path) {
    std::lock_guard lock(mutex_);
    held_paths_.push_back(std::move(path));
}

void SalesFakeBase::release_held() {
    {
        std::lock_guard lock(mutex_);
        // Never set back to false, so one release lifts every hold for the rest of the fake's
        // life, and a hold() made afterwards has no effect.
        released_ = true;
    }
    released_cv_.notify_all();
}

void SalesFakeBase::start() {
    server_.set_tcp_nodelay(true);  // each answer at once, not held for the next write
    port_ = serve_on_loopback(server_, thread_);
}

std::string SalesFakeBase::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SalesFakeBase::add_route(SalesRoute route) {
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(route));
}

std::vector<SalesRequest> SalesFakeBase::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<SalesRequest> SalesFakeBase::requests_to(std::string_view path) const {
    std::vector<SalesRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void SalesFakeBase::record(const httplib::Request& req) {
    SalesRequest r{std::chrono::steady_clock::now(), req.path, req.target, ordered_query(req), {}};
    for (const auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
}

bool SalesFakeBase::record_and_route(const httplib::Request& req, httplib::Response& res) {
    // Recorded before any hold, so a test can see through requests() that a held request has
    // arrived.
    record(req);
    std::optional<SalesRoute> route;
    {
        std::unique_lock lock(mutex_);
        // The wait gives up the mutex while it sleeps, so other requests and the test's own calls
        // go on meanwhile.
        if (std::find(held_paths_.begin(), held_paths_.end(), req.path) != held_paths_.end())
            released_cv_.wait(lock, [this] { return released_; });
        // Routes are tried in the order they were added. A spent route stays in the list with
        // times 0 and is skipped, a negative count is never lowered, and an empty query_has
        // matches any target.
        for (auto& candidate : routes_)
            if (candidate.path == req.path && candidate.times != 0 &&
                req.target.find(candidate.query_has) != std::string::npos) {
                if (candidate.times > 0) --candidate.times;
                // Copied so that the answer can be built after the lock is gone.
                route = candidate;
                break;
            }
    }
    if (!route) return false;
    res.status = route->status;
    for (const auto& [name, value] : route->headers) res.set_header(name, value);
    if (route->break_off) {
        // The announced length is 1000 bytes but only 9 are sent; returning false on the next call
        // makes httplib give up the answer, so the client sees a body cut short.
        res.set_content_provider(1000, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // the rest never comes
            return sink.write("{\"data\":[", 9);
        });
    } else {
        res.set_content(route->body, "application/json");
    }
    return true;
}

FakeUtage::FakeUtage(std::string key) : key_(std::move(key)) {
    server_.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    start();
}

void FakeUtage::add_funnel(Entry funnel, std::vector<base::Json> subscribers) {
    std::lock_guard lock(mutex_);
    // The key is the full request path, so answer() finds the list by req.path without taking the
    // ID apart. It must be built before the entry is moved away on the next line.
    people_["/v1/funnels/" + funnel.id + "/subscribers"] = std::move(subscribers);
    funnels_.push_back(std::move(funnel));
}

void FakeUtage::add_event(Entry event, std::vector<base::Json> applicants) {
    std::lock_guard lock(mutex_);
    people_["/v1/events/" + event.id + "/applicants"] = std::move(applicants);
    events_.push_back(std::move(event));
}

void FakeUtage::set_totals(std::int64_t members, std::int64_t accounts) {
    std::lock_guard lock(mutex_);
    members_ = members;
    accounts_ = accounts;
}

void FakeUtage::answer(const httplib::Request& req, httplib::Response& res) {
    // A wrong key is still recorded, but it neither waits on a hold nor uses up a scripted route.
    if (req.get_header_value("Authorization") != "Bearer " + key_) {
        record(req);
        json_reply(res, 401, R"({"error":"unauthenticated"})");
        return;
    }
    if (record_and_route(req, res)) return;
    SalesRequest r{{}, req.path, req.target, ordered_query(req), {}};
    std::int64_t per_page = number_param(r, "per_page", 100);
    std::int64_t page = number_param(r, "page", 1);
    std::lock_guard lock(mutex_);
    auto paged = [&](const std::vector<base::Json>& all) {
        base::JsonArray data;
        // Pages count from 1: per_page 2 and page 3 start at index 4, so a list of 5 gives one
        // entry. A page past the end gives empty data.
        auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, (page - 1) * per_page));
        for (std::size_t i = from; i < all.size() && data.size() < static_cast<std::size_t>(per_page); ++i)
            data.push_back(all[i]);
        // The total is that of the whole list, not of this page, so a client can work out whether
        // more pages follow.
        auto total = static_cast<std::int64_t>(all.size());
        return base::write_json(base::JsonObject{
            {"data", std::move(data)}, {"meta", base::JsonObject{{"per_page", per_page}, {"total", total}}}});
    };
    auto entries = [](const std::vector<Entry>& list) {
        std::vector<base::Json> out;
        for (const auto& e : list)
            out.push_back(base::JsonObject{{"id", e.id}, {"name", e.name}, {"fee_type", e.fee_type}});
        return out;
    };
    if (req.path == "/v1/funnels") return json_reply(res, 200, paged(entries(funnels_)));
    if (req.path == "/v1/events") return json_reply(res, 200, paged(entries(events_)));
    if (req.path == "/v1/members")
        return json_reply(res, 200, paged(std::vector<base::Json>(static_cast<std::size_t>(members_), base::Json(1))));
    if (req.path == "/v1/accounts")
        return json_reply(res, 200, paged(std::vector<base::Json>(static_cast<std::size_t>(accounts_), base::Json(1))));
    if (auto it = people_.find(req.path); it != people_.end()) return json_reply(res, 200, paged(it->second));
    json_reply(res, 404, R"({"error":"not_found"})");
}

FakeStripe::FakeStripe(std::string key) : key_(std::move(key)) {
    // httplib tries handlers in the order they were registered, and "/.*" would match the control
    // paths too, so these must come before it.
    server_.Get("/_fake/.*", [this](const httplib::Request& req, httplib::Response& res) { control(req, res); });
    server_.Post("/_fake/.*", [this](const httplib::Request& req, httplib::Response& res) { control(req, res); });
    server_.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    start();
}

void FakeStripe::set_charges(std::vector<base::Json> charges) {
    std::lock_guard lock(mutex_);
    charges_ = std::move(charges);
    index_lists();
}

void FakeStripe::set_subscriptions(std::vector<base::Json> subscriptions) {
    std::lock_guard lock(mutex_);
    subscriptions_ = std::move(subscriptions);
    index_lists();
}

// The caller must hold mutex_ and call this after every change of either list, since the look-ups
// store positions. charge_created_[i] belongs to charges_[i]; for a repeated ID, emplace keeps the
// first position.
void FakeStripe::index_lists() {
    charge_ids_.clear();
    charge_created_.clear();
    subscription_ids_.clear();
    for (std::size_t i = 0; i < charges_.size(); ++i) {
        charge_ids_.emplace(id_of(charges_[i]), i);
        charge_created_.push_back(created_of(charges_[i]));
    }
    for (std::size_t i = 0; i < subscriptions_.size(); ++i) subscription_ids_.emplace(id_of(subscriptions_[i]), i);
}

void FakeStripe::set_endless_charges(bool on) {
    std::lock_guard lock(mutex_);
    endless_ = on;
}

void FakeStripe::answer(const httplib::Request& req, httplib::Response& res) {
    // Basic authentication encodes "user:password"; the key is the user name and the password is
    // empty, hence the colon at the end.
    if (req.get_header_value("Authorization") != "Basic " + base64(key_ + ":")) {
        record(req);
        json_reply(res, 401, R"({"error":{"message":"Invalid API Key provided"}})");
        return;
    }
    if (record_and_route(req, res)) return;
    SalesRequest r{{}, req.path, req.target, ordered_query(req), {}};
    std::lock_guard lock(mutex_);
    // This ignores limit, starting_after and the period. The serial runs on across requests, so
    // the first page has IDs 1 to 100 and the next 101 to 200, and a client never sees one twice.
    if (req.path == "/v1/charges" && endless_) {
        base::JsonArray data;
        for (int i = 0; i < 100; ++i)
            data.push_back(base::JsonObject{{"id", "ch_endless_" + std::to_string(++endless_serial_)},
                                            {"status", "failed"}});
        return json_reply(res, 200, base::write_json(base::JsonObject{{"data", std::move(data)}, {"has_more", true}}));
    }
    if (req.path == "/v1/charges") {
        std::vector<std::size_t> in_period;
        // A bound that is not given falls back to the end of the number range and shuts nothing
        // out. Both ends are inclusive: 100 and 200 keep charges created at exactly 100 or 200.
        std::int64_t gte = number_param(r, "created[gte]", INT64_MIN);
        std::int64_t lte = number_param(r, "created[lte]", INT64_MAX);
        for (std::size_t i = 0; i < charges_.size(); ++i)
            if (charge_created_[i] >= gte && charge_created_[i] <= lte) in_period.push_back(i);
        return json_reply(res, 200, list_page(charges_, charge_ids_, in_period, r));
    }
    if (req.path == "/v1/subscriptions") return json_reply(res, 200, list_page(subscriptions_, subscription_ids_, every_index(subscriptions_.size()), r));
    json_reply(res, 404, R"({"error":{"message":"Unrecognized request URL"}})");
}

// For the fake as a program of its own: POST /_fake/script with {charges,
// subscriptions} (arrays of objects) replaces them; GET /_fake/requests
// lists the paths asked so far.
void FakeStripe::control(const httplib::Request& req, httplib::Response& res) {
    // Control requests need no key and are not recorded, so a test's own orders do not show up
    // among the requests it checks.
    if (req.path == "/_fake/script") {
        auto in = base::parse_json_value(req.body);
        if (!in || !in->is_object()) return json_reply(res, 400, R"({"error":"script must be a JSON object"})");
        // Both lists and their look-ups change under one lock, so no request is answered from new
        // charges with old positions.
        std::lock_guard lock(mutex_);
        // A list that is absent or not an array leaves the present one as it was, so a script can
        // replace just one of the two.
        if (const base::Json* c = in->find("charges"); c && c->is_array()) charges_ = c->as_array();
        if (const base::Json* s = in->find("subscriptions"); s && s->is_array()) subscriptions_ = s->as_array();
        index_lists();
        return json_reply(res, 200, "null");
    }
    if (req.path == "/_fake/requests") {
        base::JsonArray paths;
        // requests() takes the mutex itself and returns a copy, so the lock must not be held here.
        for (const auto& r : requests()) paths.emplace_back(r.path);
        return json_reply(res, 200, base::write_json(paths));
    }
    json_reply(res, 404, "null");
}

}  // namespace test_fakes
