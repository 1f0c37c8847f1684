/*
 * Answers as an OAuth service and its accounting API would, with the behaviour set by a script
 * that tests can change while it runs. /authorize hands out a code tied to a redirect address,
 * /token trades that code or the refresh token for new tokens, and the /api/ paths ask for the
 * current access token before they look at scripted routes and then at fixture files. The handlers
 * and the test's own calls share the script, tokens, codes and request log under mutex_. That
 * mutex is not recursive, so a method that takes it must not be called with it held, and a hanging
 * answer waits on stopping_cv_, which gives it up meanwhile.
 */
#include "mf_service.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "fake_support.hpp"

namespace test_fakes {

namespace {

// The form encoding, written out here on its own so that the fake does not
// check the program with the program's own encoder.
std::string form_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Without the unsigned type a byte above 127 could be negative, and its shift would index
        // before kHex. A space becomes "+", and "&" (0x26) becomes "%26".
        auto c = static_cast<unsigned char>(ch);
        bool stays = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                     c == '-' || c == '.' || c == '_';
        if (stays) out += ch;
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string raw_query(const httplib::Request& req) {
    // Taken from the target as sent, so that the order and the percent encoding of the parameters
    // survive for the tests and for query_has.
    auto at = req.target.find('?');
    return at == std::string::npos ? std::string() : req.target.substr(at + 1);
}

std::optional<bool> bool_member(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return std::get<bool>(v->value);
}

// The control body: the keys given replace the script's values.
void apply_script_json(const base::Json& in, MfScript& s) {
    // A key that is missing or of the wrong type leaves its value alone, and so does an unknown
    // word for "authorize".
    if (auto v = text_member(in, "client_id")) s.client_id = *v;
    if (auto v = text_member(in, "client_secret")) s.client_secret = *v;
    if (auto v = text_member(in, "authorize")) {
        if (*v == "code") s.authorize = MfAuthorize::Code;
        else if (*v == "error") s.authorize = MfAuthorize::Error;
        else if (*v == "wrong_state") s.authorize = MfAuthorize::WrongState;
        else if (*v == "no_state") s.authorize = MfAuthorize::NoState;
        else if (*v == "no_code") s.authorize = MfAuthorize::NoCode;
    }
    if (auto v = int_member(in, "token_status")) s.token_status = static_cast<int>(*v);
    if (auto v = text_member(in, "token_error_body")) s.token_error_body = *v;
    if (auto v = bool_member(in, "token_without_refresh")) s.token_without_refresh = *v;
    if (auto v = bool_member(in, "token_not_json")) s.token_not_json = *v;
    if (auto v = bool_member(in, "rotate_refresh")) s.rotate_refresh = *v;
    if (auto v = int_member(in, "expires_in")) s.expires_in = *v;
    if (auto v = text_member(in, "accounts_shape")) s.accounts_shape = *v;
    if (const base::Json* routes = in.find("routes"); routes && routes->is_array()) {
        // Unlike the single values, the routes are replaced as a whole: an empty array removes
        // them, while leaving the key out keeps them with their remaining uses.
        s.routes.clear();
        for (const auto& r : routes->as_array()) {
            MfRoute route;
            route.path = text_member(r, "path").value_or("");
            route.query_has = text_member(r, "query_has").value_or("");
            route.status = static_cast<int>(int_member(r, "status").value_or(200));
            // An absent body stays none, which lets answer_route fall back to the fixture; an
            // empty string is a body of its own and is sent as such.
            route.body = text_member(r, "body");
            route.hang = bool_member(r, "hang").value_or(false);
            route.break_body = bool_member(r, "break_body").value_or(false);
            route.times = static_cast<int>(int_member(r, "times").value_or(-1));
            s.routes.push_back(std::move(route));
        }
    }
}

base::Json request_json(const MfRecordedRequest& r) {
    base::JsonObject headers;
    // A header that came twice keeps its last value here, whereas MfRecordedRequest::header gives
    // the first.
    for (const auto& [name, value] : r.headers) headers[name] = value;
    base::JsonObject out;
    out["method"] = r.method;
    out["path"] = r.path;
    out["query"] = r.query;
    out["headers"] = std::move(headers);
    out["body"] = r.body;
    return out;
}

}  // namespace

MfRoute route_answer(std::string path, int status, std::string body, std::string query_has) {
    MfRoute route;
    route.path = std::move(path);
    route.query_has = std::move(query_has);
    route.status = status;
    route.body = std::move(body);
    return route;
}

MfRoute route_hang(std::string path) {
    MfRoute route;
    route.path = std::move(path);
    // Status and body keep their defaults, so after a release this route answers 200 with the
    // fixture's text.
    route.hang = true;
    return route;
}

MfRoute route_broken_body(std::string path) {
    MfRoute route;
    route.path = std::move(path);
    route.break_body = true;
    return route;
}

std::string MfRecordedRequest::header(std::string_view name) const { return header_in(headers, name).value_or(""); }

FakeMfService::FakeMfService(std::string fixture_dir) : fixture_dir_(std::move(fixture_dir)) {
    // The handlers must be in place before serve_on_loopback starts the thread. Requests to the
    // service's own paths are recorded first, even if refused later; the control paths are not, so
    // the log holds no traffic of the test itself.
    server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        authorize(req, res);
    });
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        token(req, res);
    });
    server_.Get("/api/.*", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        api(req, res);
    });
    server_.Get("/_fake/.*", [this](const httplib::Request& req, httplib::Response& res) { control(req, res); });
    server_.Post("/_fake/.*", [this](const httplib::Request& req, httplib::Response& res) { control(req, res); });
    port_ = serve_on_loopback(server_, thread_);
}

FakeMfService::~FakeMfService() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a handler between checking its condition and going to sleep
        // cannot miss the wake-up. This comes before stop_serving, which would otherwise wait for
        // hanging answers to run out their 20 seconds.
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    stop_serving(server_, thread_);
}

std::string FakeMfService::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeMfService::set_script(MfScript script) {
    std::lock_guard lock(mutex_);
    // Replaces the script alone: tokens, open codes, the request log and an earlier release of
    // hanging routes stay as they are.
    script_ = std::move(script);
}

void FakeMfService::script(const std::function<void(MfScript&)>& change) {
    std::lock_guard lock(mutex_);
    // The change runs with the mutex held, so it must not call methods of this object that lock
    // it, such as issue_tokens or requests.
    change(script_);
}

MfTokens FakeMfService::issue_tokens() {
    std::lock_guard lock(mutex_);
    // Codes and tokens draw on one counter. On a new fake, an authorisation gives code-1 and its
    // exchange then at-2 and rt-2.
    ++serial_;
    access_ = "at-" + std::to_string(serial_);
    refresh_ = "rt-" + std::to_string(serial_);
    access_expired_ = false;
    return {access_, refresh_};
}

void FakeMfService::expire_access_token() {
    std::lock_guard lock(mutex_);
    // The token itself is kept, so current_tokens still shows it; the next issue or exchange
    // clears the flag.
    access_expired_ = true;
}

void FakeMfService::release_hangs() {
    {
        std::lock_guard lock(mutex_);
        // Stays set, so later hanging routes answer at once until a script arrives through
        // /_fake/script.
        released_ = true;
    }
    stopping_cv_.notify_all();
}

MfTokens FakeMfService::current_tokens() const {
    std::lock_guard lock(mutex_);
    return {access_, refresh_};
}

std::vector<MfRecordedRequest> FakeMfService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<MfRecordedRequest> FakeMfService::requests_to(std::string_view path) const {
    std::vector<MfRecordedRequest> out;
    // requests() locks and returns a copy, so the loop needs no lock of its own. The path is
    // compared whole, without the query.
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

std::string FakeMfService::fixture(std::string_view name) const {
    std::ifstream in(fixture_dir_ + "/" + std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void FakeMfService::record(const httplib::Request& req) {
    MfRecordedRequest r{req.method, req.path, raw_query(req), {}, req.body};
    for (const auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
    // Taken only for the append. The handlers call record before they lock the mutex themselves;
    // the other way round would deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
}

void FakeMfService::authorize(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const std::string redirect = req.get_param_value("redirect_uri");
    const std::string state = req.get_param_value("state");
    if (req.get_param_value("response_type") != "code" || req.get_param_value("client_id") != script_.client_id ||
        redirect.empty()) {
        res.status = 400;
        res.set_content("bad authorize request", "text/plain");
        return;
    }
    std::string code = "code-" + std::to_string(++serial_);
    // The code is kept whatever the script says next, even when the redirect does not carry it.
    // The redirect address goes with it because the exchange must name the same one.
    codes_.emplace_back(code, redirect);
    std::string query;
    switch (script_.authorize) {
        case MfAuthorize::Code: query = "code=" + code + "&state=" + form_encoded(state); break;
        case MfAuthorize::Error: query = "error=access_denied&state=" + form_encoded(state); break;
        // A state of "abc" comes back as "abc0", which a client comparing it with its own must
        // refuse.
        case MfAuthorize::WrongState: query = "code=" + code + "&state=" + form_encoded(state + "0"); break;
        case MfAuthorize::NoState: query = "code=" + code; break;
        case MfAuthorize::NoCode: query = "state=" + form_encoded(state); break;
    }
    res.status = 302;
    // The "?" is added regardless, so the redirect address must not have a query of its own.
    res.set_header("Location", redirect + "?" + query);
}

void FakeMfService::token(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (req.get_header_value("Authorization") != "Basic " + base64(script_.client_id + ":" + script_.client_secret)) {
        json_reply(res, 401, R"({"error":"invalid_client"})");
        return;
    }
    // Checked after the credentials but before the grant: a scripted failure spends neither the
    // code nor the refresh token, and the client can try again with the same one.
    if (script_.token_status != 200) {
        json_reply(res, script_.token_status, script_.token_error_body);
        return;
    }
    bool granted = false;
    for (auto it = codes_.begin(); it != codes_.end() && !granted; ++it)
        if (req.body == "grant_type=authorization_code&code=" + it->first + "&redirect_uri=" + form_encoded(it->second)) {
            // Erasing invalidates the iterator, so the loop has to be left before its increment
            // runs.
            codes_.erase(it);  // a code is good for one exchange
            granted = true;
            break;
        }
    // The check for an empty refresh_ keeps a request with an empty token from matching when none
    // has been issued.
    bool refreshing = !granted && !refresh_.empty() && req.body == "grant_type=refresh_token&refresh_token=" + refresh_;
    if (!granted && !refreshing) {
        json_reply(res, 400, R"({"error":"invalid_grant"})");
        return;
    }
    ++serial_;
    // The new tokens count from here on, even if the answer below is not JSON: the client then
    // holds an access token that is no longer accepted.
    access_ = "at-" + std::to_string(serial_);
    access_expired_ = false;
    bool new_refresh = granted || script_.rotate_refresh;
    // From at-2 and rt-2, a refresh gives at-3 with rt-3 when rotating, and at-3 with the same
    // rt-2 otherwise. With token_without_refresh, a code exchange clears the stored token, while a
    // refresh leaves it usable and merely omits it from the answer.
    if (new_refresh && !script_.token_without_refresh) refresh_ = "rt-" + std::to_string(serial_);
    if (granted && script_.token_without_refresh) refresh_.clear();
    if (script_.token_not_json) {
        res.status = 200;
        res.set_content("<html>token service busy</html>", "text/html");
        return;
    }
    base::JsonObject reply;
    reply["access_token"] = access_;
    reply["token_type"] = "Bearer";
    reply["expires_in"] = script_.expires_in;
    reply["scope"] = "mfc/accounting/report.read mfc/accounting/accounts.read mfc/accounting/offices.read";
    if (!script_.token_without_refresh) reply["refresh_token"] = refresh_;
    json_reply(res, 200, base::write_json(base::Json(std::move(reply))));
}

std::optional<MfRoute> FakeMfService::take_route(const std::string& path, const std::string& query) {
    for (auto& route : script_.routes) {
        // The caller holds mutex_, as the uses are counted down in the script itself. A route at 0
        // is passed over: with times 1 on the first of two matching routes, the second answers
        // from the second request on. A negative count is not reduced.
        if (route.path != path || route.times == 0) continue;
        if (!route.query_has.empty() && query.find(route.query_has) == std::string::npos) continue;
        if (route.times > 0) --route.times;
        // Returned as a copy, because the script may be replaced once the caller lets go of the
        // mutex.
        return route;
    }
    return std::nullopt;
}

std::string FakeMfService::api_body(const std::string& path, const std::string& query) const {
    // Reads script_, so the caller holds mutex_. An empty result means that there is nothing for
    // the path, which api turns into a 404 unless a route answers.
    if (path == "/api/v3/term_settings") return fixture("term_settings.json");
    if (path == "/api/v3/offices") return fixture("offices.json");
    if (path == "/api/v3/reports/trial_balance_pl") return fixture("trial_balance_pl.json");
    if (path == "/api/v3/reports/trial_balance_bs") return fixture("trial_balance_bs.json");
    if (path == "/api/v3/reports/transition_pl") {
        std::string text = fixture("transition_pl.json");
        auto at = query.find("fiscal_year=");
        if (at == std::string::npos) return text;
        // The report of another year: the same rows under that year.
        auto report = base::parse_json_value(text);
        if (!report || !report->is_object()) return text;
        // The name with its "=" is 12 characters long, and std::stoll stops at the first
        // non-digit: "fiscal_year=2023&a=1" gives 2023 and a start date of 2023-04-01. It throws
        // when no number follows.
        const std::int64_t year = std::stoll(query.substr(at + 12));
        report->as_object()["fiscal_year"] = year;
        report->as_object()["start_date"] = std::to_string(year) + "-04-01";
        return base::write_json(*report);
    }
    if (path == "/api/v3/accounts") {
        std::string list = fixture("accounts.json");
        if (script_.accounts_shape == "bare") return list;
        // The file's text is put in unparsed, under the shape's name as the only key: "data" gives
        // {"data":...}.
        return "{\"" + script_.accounts_shape + "\":" + list + "}";
    }
    return "";
}

void FakeMfService::answer_route(const MfRoute& route, std::string body, httplib::Response& res) {
    if (route.hang) {
        std::unique_lock lock(mutex_);
        // Must be reached without mutex_ held, since it is locked here. The wait gives it up, so
        // other requests and the release itself get through. The condition is tested first, so an
        // earlier release means no wait.
        bool released = stopping_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return stopping_ || released_; });
        // Running out of time and stopping both end in 503; only a release goes on to the scripted
        // answer.
        if (!released || stopping_) {
            res.status = 503;
            return;
        }
    }
    res.status = route.status;
    if (route.break_body) {
        // Announces 1000 bytes but writes 9 on the first call; the next call comes with offset 9
        // and returns false, which makes the library give up the connection.
        res.set_content_provider(1000, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // the rest never comes
            return sink.write("{\"rows\":[", 9);
        });
        return;
    }
    // With neither a scripted body nor a fixture for the path, the answer is the route's status
    // with an empty body.
    res.set_content(route.body ? *route.body : body, "application/json");
}

void FakeMfService::api(const httplib::Request& req, httplib::Response& res) {
    const std::string query = raw_query(req);
    std::optional<MfRoute> route;
    std::string body;
    {
        std::lock_guard lock(mutex_);
        const std::string bearer = req.get_header_value("Authorization");
        // Checked before take_route, so a refused request does not use up a route's count.
        if (access_.empty() || access_expired_ || bearer != "Bearer " + access_) {
            json_reply(res, 401, R"({"error":"invalid_token"})");
            return;
        }
        route = take_route(req.path, query);
        // Prepared under the same lock, though a route may not need it, because answer_route runs
        // after the lock is released and may wait there.
        body = api_body(req.path, query);
    }
    // A route goes before the empty-body check, so a script can also answer paths that have no
    // fixture.
    if (route) {
        answer_route(*route, std::move(body), res);
        return;
    }
    if (body.empty()) {
        json_reply(res, 404, R"({"error":"not_found"})");
        return;
    }
    json_reply(res, 200, body);
}

void FakeMfService::control(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/_fake/script") {
        auto in = base::parse_json_value(req.body);
        if (!in || !in->is_object()) {
            json_reply(res, 400, R"({"error":"script must be a JSON object"})");
            return;
        }
        // Locked in this branch alone: the others go through public methods that take the mutex
        // themselves and would deadlock under a lock held for the whole function. A body that is
        // not an object has already been refused, with the script unchanged.
        std::lock_guard lock(mutex_);
        apply_script_json(*in, script_);
        released_ = false;  // its hanging routes hang until the next release
        json_reply(res, 200, "null");
    } else if (req.path == "/_fake/issue_tokens") {
        auto tokens = issue_tokens();
        base::JsonObject out;
        out["access"] = tokens.access;
        out["refresh"] = tokens.refresh;
        json_reply(res, 200, base::write_json(base::Json(std::move(out))));
    } else if (req.path == "/_fake/expire_access_token") {
        expire_access_token();
        json_reply(res, 200, "null");
    } else if (req.path == "/_fake/release") {
        release_hangs();
        json_reply(res, 200, "null");
    } else if (req.path == "/_fake/requests") {
        base::JsonArray list;
        for (const auto& r : requests()) list.push_back(request_json(r));
        json_reply(res, 200, base::write_json(base::Json(std::move(list))));
    } else {
        json_reply(res, 404, R"({"error":"no such control"})");
    }
}

}  // namespace test_fakes
