// The SQL function whole_yen(x) that every connection carries, so that a
// query can sum amounts in whole yen: a real number rounded as
// base::whole_yen rounds it (each row before it is summed, as the figure of
// one payment is a whole yen), any other value as it is.
#pragma once

#include <sqlite3.h>

namespace store {

inline constexpr const char* kWholeYenFunction = "whole_yen";

// SQLITE_OK, or the engine's code when the function cannot be added.
int add_whole_yen_function(sqlite3* handle);

}  // namespace store
