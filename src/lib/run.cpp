#include "lib/run.hpp"

#include <cstdio>

#include "config/app_config.hpp"

namespace lib {

int run(int, char**) {
    // The shells (desktop window and headless server) are not built yet:
    // say which build this is and end normally.
    const auto& cfg = config::app_config();
    std::printf("%.*s %.*s\n", static_cast<int>(cfg.product_name.size()), cfg.product_name.data(),
                static_cast<int>(cfg.version.size()), cfg.version.data());
    return 0;
}

}  // namespace lib
