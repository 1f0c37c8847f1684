// Fakes of the two sales services on 127.0.0.1 (a free port): the UTAGE API
// (Bearer key; funnels with subscribers, events with applicants, members and
// accounts, paged by per_page and page) and the Stripe API (Basic key;
// charges and subscriptions, paged by limit and starting_after). Each
// checks the key, records every request with the moment it arrived, and
// answers scripted routes first: any status with a body and headers, a
// malformed or empty body, or an answer that breaks off.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace test_fakes {

struct SalesRequest {
    std::chrono::steady_clock::time_point at;
    std::string path;    // decoded
    std::string target;  // as sent: path and raw query
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(std::string_view name) const;  // first value, names without case, or ""
    std::string param(std::string_view name) const;   // first value, or ""
};

// One scripted answer for a path (decoded, exact) and part of a query, used `times` times (-1:
// always); the first route with uses left answers.
struct SalesRoute {
    std::string path;
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool break_off = false;  // the status, then a few bytes of a longer body, then the connection closes
    int times = 1;
    std::string query_has;  // when set, the raw query must hold it
};

// What both fakes share: the server, the record, the routes.
class SalesFakeBase {
public:
    SalesFakeBase(const SalesFakeBase&) = delete;
    SalesFakeBase& operator=(const SalesFakeBase&) = delete;
    virtual ~SalesFakeBase();

    std::string base() const;  // "http://127.0.0.1:PORT"
    void add_route(SalesRoute route);
    std::vector<SalesRequest> requests() const;
    std::vector<SalesRequest> requests_to(std::string_view path) const;
    // Requests to this path (decoded, exact) get no answer until
    // release_held() or the fake stops; then they are answered as any other.
    void hold(std::string path);
    // The held requests answer, and those that come later are not held.
    void release_held();

protected:
    SalesFakeBase() = default;
    void start();  // after the subclass has put its handlers on server_
    void record(const httplib::Request& req);
    // Records the request and answers a scripted route when one matches.
    bool record_and_route(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    mutable std::mutex mutex_;

private:
    int port_ = 0;
    std::thread thread_;
    std::vector<SalesRequest> requests_;
    std::vector<SalesRoute> routes_;
    std::vector<std::string> held_paths_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

class FakeUtage : public SalesFakeBase {
public:
    explicit FakeUtage(std::string key);

    struct Entry {
        std::string id;
        std::string name;
        std::string fee_type;  // events only
    };
    void add_funnel(Entry funnel, std::vector<base::Json> subscribers);
    void add_event(Entry event, std::vector<base::Json> applicants);
    void set_totals(std::int64_t members, std::int64_t accounts);

private:
    void answer(const httplib::Request& req, httplib::Response& res);
    std::string key_;
    std::vector<Entry> funnels_;
    std::vector<Entry> events_;
    std::map<std::string, std::vector<base::Json>> people_;  // by "/v1/funnels/ID/subscribers" etc.
    std::int64_t members_ = 0;
    std::int64_t accounts_ = 0;
};

class FakeStripe : public SalesFakeBase {
public:
    explicit FakeStripe(std::string key);

    void set_charges(std::vector<base::Json> charges);
    void set_subscriptions(std::vector<base::Json> subscriptions);
    // Every charges page full and has_more true, without end.
    void set_endless_charges(bool on);

private:
    void answer(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    void index_lists();  // the look-ups below, after a list changed
    std::string key_;
    std::map<std::string, std::size_t> charge_ids_;
    std::vector<std::int64_t> charge_created_;
    std::map<std::string, std::size_t> subscription_ids_;
    std::vector<base::Json> charges_;
    std::vector<base::Json> subscriptions_;
    bool endless_ = false;
    std::int64_t endless_serial_ = 0;
};

}  // namespace test_fakes
