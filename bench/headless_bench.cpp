// A page call through the real headless transport, on one kept-alive
// connection, against the floor: a bare cpp-httplib server in this process
// answering a fixed body to the same request. Three calls:
// - small: app_version with "{}";
// - a 1 MiB byte array sent as the page sends files (a JSON array of
//   numbers); no command of the table takes bytes yet, so it goes to
//   app_version, which reads no key: the transport and the checking of the
//   body are measured, the handler costs nothing;
// - a 1 MiB text argument to open_moshikizu, which reads it whole and refuses
//   it (no video id is that long) without opening anything.
// And the memory the program keeps: its resident size idle and after rounds
// of 1 MiB calls from parallel connections.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Japanese and ASCII with a line break (an escape) now and then, as notes
// and CSV files look; n bytes of text before escaping.
std::string text_body(std::size_t n) {
    const std::string line = "2025-01-15,売上の記録 (税込) 12,345円,メモ: 来月も同じ\\n";
    const std::size_t line_bytes = line.size() - 1;  // "\\n" is one byte of text
    std::string text = "{\"id\":\"";
    for (std::size_t have = 0; have + line_bytes <= n; have += line_bytes) text += line;
    text += "\"}";
    return text;
}

enum Case { kSmall, kByteArray, kText };

struct Call {
    const char* name;
    std::string path;
    std::string body;
    int status;  // what the program answers
};

const Call& call_for(int which) {
    static const Call calls[] = {
        {"small", "/ipc/app_version", "{}", 200},
        {"1 MiB byte-array", "/ipc/app_version", byte_array_body(1 << 20), 200},
        {"1 MiB text", "/ipc/open_moshikizu", text_body(1 << 20), 400},
    };
    return calls[which];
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

// The client, like the page's, keeps its connection and sends each request
// without waiting on Nagle's algorithm.
void keep_alive(httplib::Client& c) {
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
}

// One call on a kept-alive client; its wall time in microseconds, or a
// negative value when it was not answered with `status`.
double timed_call(httplib::Client& client, const httplib::Headers& headers, const Call& call, int status) {
    auto start = std::chrono::steady_clock::now();
    auto r = client.Post(call.path, headers, call.body, "application/json");
    auto end = std::chrono::steady_clock::now();
    if (!r || r->status != status) return -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Ours and the floor in turn within each iteration, so that a busy machine
// slows both alike.
void BM_HeadlessAgainstFloor(benchmark::State& state) {
    auto& p = program().process;
    httplib::Client ours("127.0.0.1", p.port), floor_client("127.0.0.1", floor_server().port);
    keep_alive(ours);
    keep_alive(floor_client);
    const httplib::Headers token{{"X-Torvanel-Token", p.token}};
    const Call& call = call_for(static_cast<int>(state.range(0)));
    double ours_us = 0, floor_us = 0;
    for (auto _ : state) {
        double a = timed_call(ours, token, call, call.status);
        double b = timed_call(floor_client, {}, call, 200);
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
    std::printf("headless %s call %.1f us, floor %.1f us, ratio %.2f\n", call.name, ours_us / n, floor_us / n,
                ours_us / floor_us);
}

BENCHMARK(BM_HeadlessAgainstFloor)->Arg(kSmall)->Arg(kByteArray)->Arg(kText)->ArgName("call")->Unit(benchmark::kMicrosecond);

// VmRSS of the process in KiB, or -1.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// A program of its own, so that nothing measured before counts: its size
// once it serves, then after `rounds` 1 MiB calls (byte array and text in
// turn) on each of `connections` parallel connections. The figure is the
// ratio of the two, 1.0 at best.
void BM_HeadlessMemoryAfterLoad(benchmark::State& state) {
    constexpr int connections = 8, rounds = 20;
    test_support::HeadlessProcess p;
    if (auto why = p.start(TORVANEL_EXE); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const httplib::Headers token{{"X-Torvanel-Token", p.token}};
    {
        httplib::Client warm("127.0.0.1", p.port);
        timed_call(warm, token, call_for(kSmall), 200);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long idle = resident_kib(p.pid);
    long loaded = 0;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        std::atomic<int> failed{0};
        for (int c = 0; c < connections; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", p.port);
                keep_alive(client);
                for (int r = 0; r < rounds; ++r) {
                    const Call& call = call_for(r % 2 ? kText : kByteArray);
                    if (timed_call(client, token, call, call.status) < 0) ++failed;
                }
            });
        for (auto& t : clients) t.join();
        if (failed) {
            state.SkipWithError("call failed");
            return;
        }
        // The program hands its memory back half a second after the last
        // large call.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        loaded = resident_kib(p.pid);
    }
    const double ratio = static_cast<double>(loaded) / static_cast<double>(idle);
    state.counters["idle_mib"] = static_cast<double>(idle) / 1024;
    state.counters["loaded_mib"] = static_cast<double>(loaded) / 1024;
    state.counters["ratio"] = ratio;
    std::printf("headless RSS idle %.1f MiB, after %d rounds of 1 MiB calls on %d connections %.1f MiB, ratio %.2f\n",
                static_cast<double>(idle) / 1024, rounds, connections, static_cast<double>(loaded) / 1024, ratio);
}

BENCHMARK(BM_HeadlessMemoryAfterLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
