// The twin of upward_include_probe.cpp, with the same include root: headers
// of the store's own folder and of the layers below it are found.
#include "base/json.hpp"
#include "net/http_client.hpp"
#include "store/db.hpp"
