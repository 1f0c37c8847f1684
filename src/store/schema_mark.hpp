// The mark a file keeps once every schema step and data upgrade of a release
// has run on it, so that later opens of the file read one row instead of
// running the steps again.
//
// The mark is app_meta's "schema_done": the release's list of steps, joined
// with the engine's schema_version counter at the moment it was written. Any
// schema change after that (a key made by an import, an older release's own
// steps, a table dropped by hand) moves the counter and so voids the mark;
// rows written since are not looked at again.
#pragma once

#include <string>
#include <string_view>

#include "store/db.hpp"

namespace store {

// The ids of open_torvanel_db's steps, in order: the list this release's
// mark names.
const std::string& schema_step_list();

// Whether the file holds the mark of `steps` at its present schema version.
// A file without app_meta, without the mark or with another release's is
// not marked; so is one whose mark cannot be read.
bool schema_marked_done(const Db& db, std::string_view steps);

// Writes the mark of `steps` at the present schema version. A failure (a lock
// held too long) leaves the file unmarked, which costs the next open a full
// pass and nothing else.
void mark_schema_done(const Db& db, std::string_view steps);

}  // namespace store
