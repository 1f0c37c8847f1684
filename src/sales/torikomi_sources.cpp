#include "sales/torikomi_sources.hpp"

namespace sales {

// The persona files and the consistency block are read by the advisor's
// own modules; until those are joined here the import list reports them
// as not yet there.
PersonaPresence persona_presence(const std::optional<std::filesystem::path>&) { return {}; }

bool integrity_block_present(const store::Db&) { return false; }

bool stance_is_set(const store::Db& db) {
    // The newest row of an axis type is the current decision.
    auto stmt = store::Stmt::prepare(
        db, "SELECT content FROM axis WHERE axis_type = 'cpf' ORDER BY decided_at DESC, id DESC LIMIT 1");
    if (!stmt) return false;
    auto row = stmt->next_row();
    if (!row || !*row) return false;
    const unsigned char* text = sqlite3_column_text(stmt->get(), 0);
    return text && *text;
}

}  // namespace sales
