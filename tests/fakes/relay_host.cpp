// The fake chat relay as a program of its own, for tests that are not
// written in C++ (the page tests): it serves on 127.0.0.1 and takes its
// orders one line at a time on standard input.
//
// First line out: "fake relay: http://127.0.0.1:PORT", the address
// TORVANEL_RELAY_BASE takes. Orders, each answered "ok" (or "error: ..."):
//   answer STATUS DELAY_MS [BODY...]   every request from now on waits
//                                      DELAY_MS and gets STATUS with BODY
//   count                              "ok N": the requests so far
//   last                               "ok BODY": the newest request's body
//   wait N LIMIT_MS                    "ok" as soon as N requests have come
//                                      in all, "error: ..." after LIMIT_MS
// The relay ends when its standard input closes.
#include <iostream>
#include <sstream>
#include <string>

#include "relay_server.hpp"

namespace {

std::string obey(test_fakes::FakeRelay& relay, const std::string& line) {
    std::istringstream in(line);
    std::string order;
    in >> order;
    if (order == "answer") {
        test_fakes::RelayAnswer answer;
        long delay = 0;
        if (!(in >> answer.status >> delay)) return "error: answer STATUS DELAY_MS [BODY]";
        std::getline(in >> std::ws, answer.body);
        answer.delay = std::chrono::milliseconds(delay);
        relay.script({answer});
        return "ok";
    }
    if (order == "count") return "ok " + std::to_string(relay.requests().size());
    if (order == "last") {
        const auto requests = relay.requests();
        return requests.empty() ? std::string("ok ") : "ok " + requests.back().body;
    }
    if (order == "wait") {
        std::size_t count = 0;
        long limit = 0;
        if (!(in >> count >> limit)) return "error: wait N LIMIT_MS";
        return relay.wait_for_requests(count, std::chrono::milliseconds(limit)) ? "ok" : "error: not yet";
    }
    return "error: unknown order " + order;
}

}  // namespace

int main() {
    test_fakes::FakeRelay relay;
    std::cout << "fake relay: " << relay.base() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        std::cout << obey(relay, line) << std::endl;
    }
    return 0;
}
