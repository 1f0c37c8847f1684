// A page call through the real headless transport, on one kept-alive
// connection, against the floor: a bare cpp-httplib server in this process
// answering a fixed body to the same request. Once for a small call and once
// for a 1 MiB byte array sent as the page sends files (a JSON array of
// numbers); no command of the table takes bytes yet, so the big body goes to
// app_version, which reads no key: the transport and the reading of the body
// are measured, the handler costs nothing.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "headless_process.hpp"

namespace {

std::string byte_array_body(std::size_t n) {
    std::string text = "{\"bytes\":[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string(i % 256);
    }
    text += "]}";
    return text;
}

const std::string& body_for(int size) {
    static const std::string small = "{}";
    static const std::string big = byte_array_body(1 << 20);
    return size == 0 ? small : big;
}

struct Program {
    test_support::HeadlessProcess process;
    Program() {
        if (auto why = process.start(TORVANEL_EXE); !why.empty()) std::fprintf(stderr, "headless start: %s\n", why.c_str());
    }
};

Program& program() {
    static Program p;
    return p;
}

// The floor: answers every POST with a fixed body, nothing else.
struct Floor {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    Floor() {
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(1'000'000);
        server.Post(R"(/ipc/(.+))", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\"1.73.28\"", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~Floor() {
        server.stop();
        thread.join();
    }
};

Floor& floor_server() {
    static Floor f;
    return f;
}

// One call on a kept-alive client; its wall time in microseconds, or a
// negative value when it failed.
double timed_call(httplib::Client& client, const httplib::Headers& headers, const std::string& body) {
    auto start = std::chrono::steady_clock::now();
    auto r = client.Post("/ipc/app_version", headers, body, "application/json");
    auto end = std::chrono::steady_clock::now();
    if (!r || r->status != 200) return -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Ours and the floor in turn within each iteration, so that a busy machine
// slows both alike.
void BM_HeadlessAgainstFloor(benchmark::State& state) {
    auto& p = program().process;
    httplib::Client ours("127.0.0.1", p.port), floor_client("127.0.0.1", floor_server().port);
    // The client, like the page's, sends each request without waiting on
    // Nagle's algorithm.
    for (auto* c : {&ours, &floor_client}) {
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
    }
    const httplib::Headers token{{"X-Torvanel-Token", p.token}};
    const std::string& body = body_for(static_cast<int>(state.range(0)));
    double ours_us = 0, floor_us = 0;
    for (auto _ : state) {
        double a = timed_call(ours, token, body);
        double b = timed_call(floor_client, {}, body);
        if (a < 0 || b < 0) {
            state.SkipWithError("call failed");
            return;
        }
        ours_us += a;
        floor_us += b;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours_us / n;
    state.counters["floor_us"] = floor_us / n;
    state.counters["ratio"] = ours_us / floor_us;
    std::printf("headless %s call %.1f us, floor %.1f us, ratio %.2f\n", state.range(0) ? "1 MiB byte-array" : "small",
                ours_us / n, floor_us / n, ours_us / floor_us);
}

BENCHMARK(BM_HeadlessAgainstFloor)->Arg(0)->Arg(1)->ArgName("mib")->Unit(benchmark::kMicrosecond);

}  // namespace
