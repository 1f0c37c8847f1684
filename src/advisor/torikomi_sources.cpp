#include "advisor/torikomi_sources.hpp"

#include "advisor/context_blocks.hpp"
#include "advisor/integrity.hpp"
#include "advisor/stance.hpp"
#include "knowledge/persona_files.hpp"

namespace advisor {

PersonaPresence persona_presence(const std::optional<std::filesystem::path>& config_dir) {
    PersonaPresence out;
    std::optional<std::string> body;
    if (config_dir) {
        if (auto dir = knowledge::persona_dir(*config_dir)) {
            body = knowledge::latest_persona_body(*dir);
            if (auto files = knowledge::list_persona_files(*dir)) out.files = files->size();
        }
    }
    out.block = persona_context_block(body).has_value();
    return out;
}

bool stance_is_set(const store::Db& db, std::optional<std::int64_t> atmark) {
    auto stance = load_stance(db, atmark);
    return stance && stance->cpf && !stance->cpf->empty();
}

// The block speaks whenever a customer or a product is listed: only when
// both lists are empty do the payments and the purchase rows decide, each
// read whole.
bool integrity_block_present(const store::Db& db) {
    if (table_row_count(db, CountedTable::Product) > 0 || table_row_count(db, CountedTable::Customer) > 0) return true;
    return integrity_context_block(db).has_value();
}

}  // namespace advisor
