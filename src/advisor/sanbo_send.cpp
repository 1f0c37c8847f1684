/*
 * Turns one question into a relay call framed by two database writes, with the agent and engine
 * refusals placed ahead of the first write. The two tables give the app id, a consultation is
 * opened or reused, the question is stored, the relay answers, and the answer is stored under the
 * same consultation id. Connections live in short scopes that end before the relay is called, so
 * none is held through its wait. A step that fails returns its display text at once and leaves the
 * earlier writes in place.
 */
#include "advisor/sanbo_send.hpp"

#include "advisor/call_name.hpp"
#include "advisor/consultation_rows.hpp"
#include "advisor/content_tables.hpp"
#include "advisor/data_preamble.hpp"
#include "advisor/relay_chat.hpp"
#include "base/clock.hpp"
#include "knowledge/persona_commands.hpp"
#include "knowledge/persona_files.hpp"
#include "shell/app_config.hpp"
#include "store/db.hpp"

namespace advisor {

namespace {

// Only gasshuku, sensei and rireki are looked up by their own code; any other code, in the table
// or not, lands on the kavo row. The closing front() needs a table that is not empty.
const AgentTableRow& agent_row(std::string_view code) {
    const auto agents = agent_table();
    for (const auto& row : agents)
        if (row.code == code && (code == "gasshuku" || code == "sensei" || code == "rireki")) return row;
    for (const auto& row : agents)
        if (row.code == "kavo") return row;
    return agents.front();
}

const EngineTableRow& engine_row(std::string_view text) {
    const auto engines = engine_table();
    // The match is exact: "b" or an empty text counts as A, just as an unknown engine does.
    const std::string_view wanted = text == "C" || text == "B" ? text : std::string_view("A");
    for (const auto& row : engines)
        if (row.code == wanted) return row;
    return engines.front();
}

// Only the literal code kavo goes through the engine table; other codes take the app id of their
// agent row, and the engine plays no part.
std::expected<std::string, std::string> app_id_for(const std::string& agent_code, const AgentTableRow& agent,
                                                   const std::string& engine_text) {
    if (agent_code != "kavo") return std::string(agent.app_id);
    const auto& engine = engine_row(engine_text);
    if (!engine.ready || engine.app_id.empty())
        return std::unexpected(std::string(engine.name) +
                               " はまだ中身が繋がっていません。上のスイッチで、動いているエンジンを選んでください。");
    return std::string(engine.app_id);
}

// The display text of a failed row function.
template <class T>
std::optional<std::string> failure_text(const std::expected<T, store::Error>& r) {
    if (r) return std::nullopt;
    return store::message(r.error());
}

struct Consultation {
    std::int64_t id = 0;
    std::optional<std::string> conversation_id;
};

// A given incident id is used as it stands, with the conversation id stored for it. Without one a
// new incident row is written, so a caller has to finish its refusals before calling this.
std::expected<Consultation, std::string> open_consultation(const std::string& db_path, const SendArgs& args,
                                                           const std::string& engine_text) {
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    if (args.incident_id) return Consultation{*args.incident_id, conversation_of_incident(*db, *args.incident_id)};
    auto id = insert_incident(*db, base::now_timestamp(), args.next_topic, args.prev_summary, engine_text);
    if (auto failed = failure_text(id)) return std::unexpected(*failed);
    return Consultation{*id, std::nullopt};
}

std::optional<std::filesystem::path> history_config_dir() {
    auto dir = shell::config_dir();
    if (!dir) return std::nullopt;
    return std::filesystem::path(*dir);
}

// The newest persona file's text, which the preamble hands on when it holds
// anything more than headings.
std::optional<std::string> newest_persona_body() {
    auto dir = knowledge::resolve_persona_dir();
    return dir ? knowledge::latest_persona_body(*dir) : std::nullopt;
}

}  // namespace

std::expected<base::Json, std::string> sanbo_send(const store::AppState& state, SendArgs args) {
    const std::string agent_code = args.agent.value_or("kavo");
    const auto& agent = agent_row(agent_code);
    if (!agent.ready || agent.app_id.empty())
        return std::unexpected(std::string(agent.name) +
                               " はまだ中身が繋がっていません（画面だけ先にできています）。いまは AI-Kavo に切り替えてお使いください。");
    std::string engine_text = args.engine.value_or("A");
    // A continued consultation runs on its stored engine, which replaces args.engine: a follow-up
    // cannot move to another app in the middle of a relay conversation.
    if (args.incident_id) {
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        engine_text = engine_of_incident(*db, *args.incident_id);
    }
    // Resolved before the consultation opens, so an engine that is not connected leaves no empty
    // incident behind.
    auto app_id = app_id_for(agent_code, agent, engine_text);
    if (!app_id) return std::unexpected(app_id.error());
    auto consultation = open_consultation(state.db_path, args, engine_text);
    if (!consultation) return std::unexpected(consultation.error());

    const std::string genre = args.genre.value_or("sonota");
    // Built before the question is stored, so the preamble cannot read this same question back
    // from the database.
    const std::string prefix = args.include_metrics.value_or(true)
                                   ? build_data_preamble({state.db_path, history_config_dir(), newest_persona_body()}, genre)
                                   : genre_line(genre);
    const std::string query = prefix + "\n\n" + args.message;
    {
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        // Stores the bare message, not the query with its prefix. If the relay then fails, the
        // question stays in the consultation with no answer after it.
        if (auto failed = failure_text(insert_sanbo_message(*db, consultation->id, "me", args.message, std::nullopt)))
            return std::unexpected(*failed);
    }
    const auto& stored = consultation->conversation_id;
    // An empty stored id counts as none: the relay is sent no conversation id, and the one it
    // returns is kept below.
    const bool had_conversation = stored && !stored->empty();
    auto reply = relay_chat(RelayCall{*app_id, query, {args.prev_summary, args.next_topic, auth_call_name_get()},
                                      had_conversation ? stored : std::nullopt});
    if (!reply) return std::unexpected(reply.error());
    {
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        if (auto failed = failure_text(insert_sanbo_message(*db, consultation->id, "ai", reply->answer, reply->message_id)))
            return std::unexpected(*failed);
        // Skipped once a usable id is stored, so a later reply with a different id does not
        // replace the first.
        if (!had_conversation && reply->conversation_id)
            if (auto failed = failure_text(keep_first_conversation(*db, consultation->id, *reply->conversation_id)))
                return std::unexpected(*failed);
    }
    return base::Json(base::JsonObject{{"agent", std::string(agent.code)},
                                       {"answer", reply->answer},
                                       {"conversation_id", base::to_json(reply->conversation_id)},
                                       {"incident_id", consultation->id},
                                       {"message_id", base::to_json(reply->message_id)},
                                       {"metrics_prefix_added", true}});
}

}  // namespace advisor
