/*
 * Two commands that find the persona folder, hand the work to the file functions and pass the
 * outcome through shown_to_page.
 */
#include "knowledge/taiwa_commands.hpp"

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_files.hpp"
#include "knowledge/taiwa_file.hpp"

namespace knowledge {

std::expected<PersonaDoc, std::string> taiwa_create_blank(PersonaNameArgs args) {
    auto dir = resolve_persona_dir();
    if (!dir) return std::unexpected(dir.error());
    // A persona already using this name is moved to the archive first, not overwritten.
    return shown_to_page(write_fresh_persona_file(*dir, args.name, taiwa_intro(args.name)));
}

std::expected<PersonaDoc, std::string> taiwa_write_answer(TaiwaWriteAnswerArgs args) {
    auto dir = resolve_persona_dir();
    if (!dir) return std::unexpected(dir.error());
    // Left unset because each branch below either sets it or returns.
    TaiwaField field;
    if (args.kind == "main")
        field = TaiwaField::Main;
    else if (args.kind == "followup" || args.kind == "fu")
        field = TaiwaField::Followup;
    else
        return std::unexpected("kind は \"main\" か \"followup\"：" + args.kind);
    return shown_to_page(write_taiwa_answer(*dir, args.name, args.q_no, field, args.answer));
}

}  // namespace knowledge
