// torvanel_call NAME [JSON]: runs one command in-process and prints its reply.
#include <cstdio>
#include <string>

#include "call_driver.hpp"
#include "app/command_table.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: torvanel_call NAME [JSON-ARGUMENTS]\n");
        return 2;
    }
    store::AppState state;
    shell::AppHandle app;
    dispatch::Dispatcher dispatcher(app::command_table(), {&state, &app});
    auto reply = tools::call(dispatcher, argv[1], argc == 3 ? argv[2] : "{}");
    std::printf("%s\n", tools::reply_line(reply).c_str());
    return reply ? 0 : 1;
}
