// What the engine plans for a statement (EXPLAIN QUERY PLAN), so a test can
// tell a search served by an index from a read of a whole table.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace test_support {

// The detail column of each line of the statement's plan.
inline std::vector<std::string> plan_of(const store::Db& db, std::string_view sql) {
    std::vector<std::string> lines;
    auto stmt = store::Stmt::prepare(db, "EXPLAIN QUERY PLAN " + std::string(sql));
    EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error()));
    while (stmt) {
        auto more = stmt->next_row();
        EXPECT_TRUE(more) << (more ? "" : store::message(more.error()));
        if (!more || !*more) break;
        const unsigned char* detail = sqlite3_column_text(stmt->get(), 3);
        lines.emplace_back(detail ? reinterpret_cast<const char*>(detail) : "");
    }
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace test_support
