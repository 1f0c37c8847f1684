// The one value registered at start-up and handed to every handler that
// touches the database.
#pragma once

#include <string>

namespace store {

struct AppState {
    std::string db_path;  // the full path of the database file
};

}  // namespace store
