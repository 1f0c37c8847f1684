// One dispatch round trip: the call queued to the command thread, its
// arguments read, the handler run, the reply written and handed back.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <tuple>

#include "call_driver.hpp"
#include "app/command_table.hpp"
#include "base/json_read.hpp"
#include "dispatch/command.hpp"

namespace {

struct BytesArgs {
    dispatch::Bytes bytes;
    DESCRIBE_ARGS(BytesArgs, bytes);
};

std::uint64_t sample_data_install_bytes(BytesArgs args) { return args.bytes.data.size(); }

const std::vector<dispatch::Command>& bench_table() {
    static const std::vector<dispatch::Command> t{
        COMMAND(sample_data_install_bytes, Sync),
    };
    return t;
}

void BM_SmallCommand(benchmark::State& state) {
    store::AppState app_state;
    shell::AppHandle app;
    dispatch::Dispatcher d(app::command_table(), {&app_state, &app});
    for (auto _ : state) benchmark::DoNotOptimize(tools::call(d, "app_version", "{}"));
}
BENCHMARK(BM_SmallCommand);

// A 1 MiB byte array sent as the page sends it: JSON text, parsed, then read.
void BM_OneMebibyteArgument(benchmark::State& state) {
    store::AppState app_state;
    shell::AppHandle app;
    dispatch::Dispatcher d(bench_table(), {&app_state, &app});
    std::string text = "{\"bytes\":[";
    for (int i = 0; i < (1 << 20); ++i) {
        if (i) text += ',';
        text += std::to_string(i % 256);
    }
    text += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(tools::call(d, "sample_data_install_bytes", text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_OneMebibyteArgument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
