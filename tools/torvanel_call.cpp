// torvanel_call NAME [JSON]: runs one command in-process, on the program's own
// data (the same start-up steps as the program: configuration folder,
// database, credential file), and prints its reply.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/command_table.hpp"
#include "app/setup_app.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"

namespace {

// The running program may hold the database's write lock for many seconds
// (an import of a large file writes in one transaction). A call from the
// command line waits that out instead of failing after the program's own
// 5 s; the program itself keeps its shorter wait, so its window never
// waits minutes on a call from outside.
constexpr std::chrono::minutes kWaitForAnotherWrite{5};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: torvanel_call NAME [JSON-ARGUMENTS]\n");
        return 2;
    }
    store::set_busy_timeout(kWaitForAnotherWrite);
    auto prepared = app::prepare_data_store();
    if (!prepared) {
        std::fprintf(stderr, "Failed to setup app: %s\n", prepared.error().c_str());
        return 101;
    }
    store::AppState state = std::move(*prepared);
    shell::AppHandle app;
    dispatch::Dispatcher dispatcher(app::command_table(), {&state, &app});
    auto reply = tools::call(dispatcher, argv[1], argc == 3 ? argv[2] : "{}");
    std::printf("%s\n", tools::reply_line(reply).c_str());
    return reply ? 0 : 1;
}
