// The database files this process has already brought to the current
// schema, so that a later open of an unchanged file can leave out the schema
// statements (about sixty, each finding its work done).
//
// A file is known by its device, inode and birth time (so a file removed and
// made again under the same name is a new file), its schema by the engine's
// schema_version counter, which every schema change through any connection
// of any process moves. Rows are not covered: the data upgrades still look
// at every open.
#pragma once

#include <cstdint>
#include <optional>

#include "store/db.hpp"

namespace store {

struct SchemaStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born_sec = 0;  // 0 where the file system keeps no birth time
    std::uint32_t born_nsec = 0;
    std::int64_t schema_version = 0;
    bool operator==(const SchemaStamp&) const = default;
};

// The stamp of the connection's main database file now; none for a database
// that is not a plain file or whose file or counter cannot be read.
std::optional<SchemaStamp> schema_stamp(const Db& db);

// Whether a full pass of the schema steps found this file, at this schema
// version, already current.
bool known_current(const SchemaStamp& stamp);
// Records it; replaces what was known of the same file before.
void remember_current(const SchemaStamp& stamp);
// Forgets every file (tests that want each open to run the full pass).
void forget_current_schemas();

}  // namespace store
