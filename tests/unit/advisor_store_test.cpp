// The consultation store and its commands on a real database file, through
// the real command table.
#include "advisor/consultation_rows.hpp"
#include "advisor_fixture.hpp"
#include "store/schema_advisor.hpp"
#include "store/schema_core.hpp"

namespace {

using advisor_test::AdvisorFixture;

// Adds a known set of consultations and a short way to compare lists to the shared fixture. Each
// test starts with a fresh database, which is why the ids can be written as plain numbers.
struct ConsultationStore : AdvisorFixture {
    // Incidents 1..4: 1 active with an "ai" then two "me" lines, 2 archived,
    // 3 deleted (and archived), 4 active with one "ai" line only.
    void four_incidents() {
        // The replies are checked because the statements below refer to these ids by number.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(call("sanbo_start_incident"), "ok " + std::to_string(i + 1));
        // The second line of the body stands at the left margin on purpose: spaces before it would
        // be stored, and the list test compares the text exactly.
        exec(R"(
            INSERT INTO sanbo_message (incident_id, role, body) VALUES (1, 'ai', 'ようこそ');
            INSERT INTO sanbo_message (incident_id, role, body) VALUES (1, 'me', '売上が落ちた
二行目まで全部');
            INSERT INTO sanbo_message (incident_id, role, body) VALUES (1, 'me', '二つめ');
            INSERT INTO sanbo_message (incident_id, role, body) VALUES (4, 'ai', 'こんにちは');
        )");
        ASSERT_EQ(call("sanbo_incident_archive", R"({"incidentId":2})"), "ok null");
        ASSERT_EQ(call("sanbo_incident_archive", R"({"incidentId":3})"), "ok null");
        // Deleted after being archived, so the row carries both marks; the counts and the restore
        // test depend on that.
        ASSERT_EQ(call("sanbo_incident_delete", R"({"incidentId":3})"), "ok null");
    }
    // Takes the ids out of the reply text in the order listed, a space after each. In
    // {"id":4,"happened_at"… the number starts 6 characters after the brace and runs to the comma,
    // giving "4 ". An error reply gives an empty string, just as an empty list does.
    std::string ids(const std::string& args) {
        auto reply = call("sanbo_incidents", args);
        std::string out;
        for (std::size_t at = reply.find("{\"id\":"); at != std::string::npos; at = reply.find("{\"id\":", at + 1))
            out += reply.substr(at + 6, reply.find(',', at) - at - 6) + " ";
        return out;
    }
};

TEST_F(ConsultationStore, BaseOnlyDatabaseGainsTheColumnsAndIndexesOnceAndOldRowsReadEngineB) {
    {
        // Opened with open_db and given just the core schema, so the rows are written before the
        // advisor's columns exist. The block ends before rows() opens the file again.
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
        ASSERT_TRUE(store::run_script(*db, "INSERT INTO incident (source, happened_at) VALUES ('torvanel', '2025-01-01 09:00:00');"
                                          "INSERT INTO decision (source, decided_at, what) VALUES ('torvanel', '2025-01-01', '古い決め');"));
    }
    // Gives one "table.column" text per column, such as "incident.title", in table and column
    // order.
    const std::string columns =
        "SELECT m.name || '.' || p.name FROM sqlite_master m JOIN pragma_table_info(m.name) p WHERE m.name IN "
        "('incident', 'decision', 'sanbo_message') ORDER BY m.name, p.cid";
    const std::string schema = "SELECT type, name, sql FROM sqlite_master ORDER BY type, name";
    // rows() opens the database through open(), so this first call already upgrades the file, and
    // the two snapshots show the upgraded state.
    auto first_columns = rows(columns);
    auto first_schema = rows(schema);
    for (const char* c : {"incident.conversation_id", "incident.next_topic", "incident.prev_summary", "incident.finished_at",
                          "incident.engine", "incident.title", "incident.archived_at", "incident.deleted_at",
                          "decision.incident_id", "decision.reported_at", "sanbo_message.dify_message_id"})
        EXPECT_NE(std::find(first_columns.begin(), first_columns.end(), c), first_columns.end()) << c;
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name IN ('idx_sanbo_message_incident', "
                   "'idx_incident_archived_at', 'idx_incident_deleted_at') ORDER BY name"),
              (std::vector<std::string>{"idx_incident_archived_at", "idx_incident_deleted_at", "idx_sanbo_message_incident"}));
    // The row was written without an engine, so the B comes from the upgrade.
    EXPECT_EQ(rows("SELECT engine, title, archived_at, deleted_at FROM incident"),
              std::vector<std::string>{"B|NULL|NULL|NULL"});
    EXPECT_EQ(rows("SELECT incident_id, reported_at, status FROM decision"), std::vector<std::string>{"NULL|NULL|open"});
    // A second open finds nothing to do.
    EXPECT_EQ(rows(columns), first_columns);
    EXPECT_EQ(rows(schema), first_schema);
}

TEST_F(ConsultationStore, ColumnNamesThatAreNoPlainIdentifiersAreRefused) {
    auto db = open();
    // In turn: a second statement smuggled in, two columns in one name, an empty name and a
    // leading digit.
    for (auto [table, column] : {std::pair{"incident; DROP TABLE customer", "x"}, std::pair{"incident", "x TEXT, y"},
                                 std::pair{"", "x"}, std::pair{"incident", "1x"}}) {
        auto r = store::add_column_if_missing(db, table, column, "TEXT");
        ASSERT_FALSE(r) << table << " " << column;
        EXPECT_TRUE(store::message(r.error()).starts_with("その他: 表や列の名前に使えない文字があります: "));
    }
    // A count of 0 needs the table to be there still; had it been dropped, the query could not be
    // prepared.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM customer"), std::vector<std::string>{"0"});
    // The column is there already, so a valid name succeeds with nothing to add.
    EXPECT_TRUE(store::add_column_if_missing(db, "incident", "title", "TEXT"));
}

TEST_F(ConsultationStore, ListFollowsTheFilterAndLimitWithTheRowKeysInOrder) {
    four_incidents();
    struct Case {
        const char* args;
        const char* ids;
    };
    // A word that names no filter, such as "trash", lists the active ones, and a limit of -1 cuts
    // nothing off while 0 gives an empty list. The clock is fixed, so the incidents share one time
    // and the higher id comes first.
    const Case cases[] = {
        {R"({})", "4 1 "},
        {R"({"filter":"active"})", "4 1 "},
        {R"({"filter":"Active"})", "4 1 "},
        {R"({"filter":""})", "4 1 "},
        {R"({"filter":"trash"})", "4 1 "},
        {R"({"filter":"archived"})", "2 "},
        {R"({"filter":"deleted"})", "3 "},
        {R"({"limit":-1})", "4 1 "},
        {R"({"limit":1})", "4 "},
        {R"({"limit":0})", ""},
        {R"({"limit":null,"filter":null})", "4 1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(c.args), c.ids) << c.args;
    // Compared as whole text, so the order of the keys and the nulls are checked too. Incident 4
    // has no "me" line and so no first_line; incident 1 shows its first "me" line, not the "ai"
    // greeting before it. Neither has a "me" line followed by an "ai" one, hence no exchanges.
    EXPECT_EQ(call("sanbo_incidents", R"({"filter":"active"})"),
              "ok [{\"id\":4,\"happened_at\":\"2026-09-10 12:00:00\",\"finished_at\":null,\"next_topic\":null,"
              "\"msg_count\":1,\"first_line\":null,\"title\":null,\"archived_at\":null,\"deleted_at\":null,"
              "\"exchange_count\":0},"
              "{\"id\":1,\"happened_at\":\"2026-09-10 12:00:00\",\"finished_at\":null,\"next_topic\":null,"
              "\"msg_count\":3,\"first_line\":\"売上が落ちた\\n二行目まで全部\",\"title\":null,\"archived_at\":null,"
              "\"deleted_at\":null,\"exchange_count\":0}]");
    // Incident 3 is archived and deleted, and counts as deleted alone.
    EXPECT_EQ(call("sanbo_incident_counts"), R"(ok {"active":2,"archived":1,"deleted":1})");
}

// An exchange is a question the next line of which is its answer: a
// question left unanswered (a failed send, asked again) is none, and the
// message count still counts every line of both roles.
TEST_F(ConsultationStore, ExchangesCountTheAnsweredQuestions) {
    struct Case {
        const char* roles;  // the lines in order: m for "me", a for "ai"
        std::int64_t exchanges;
    };
    // In "mma" the first m is followed by another m and does not count, the second is followed by
    // a and does: 1. In "amma" the opening a answers nothing, so the result is again 1.
    const Case cases[] = {{"", 0}, {"ma", 1}, {"m", 0}, {"mam", 1}, {"mamama", 3}, {"mma", 1}, {"amma", 1}};
    for (const auto& c : cases) {
        auto db = open();
        auto id = advisor::insert_incident(db, "2026-09-10 12:00:00", std::nullopt, std::nullopt, "A");
        ASSERT_TRUE(id);
        for (const char* r = c.roles; *r; ++r)
            ASSERT_TRUE(advisor::insert_sanbo_message(db, *id, *r == 'm' ? "me" : "ai", "x", std::nullopt));
        // The cases pile up in one database at the same time of day, so a limit of 1 has to return
        // the highest id, the one just inserted.
        auto list = advisor::list_incidents(db, 1, "active");
        ASSERT_TRUE(list && list->size() == 1u);
        EXPECT_EQ(list->front().id, *id);
        EXPECT_EQ(list->front().exchange_count, c.exchanges) << c.roles;
        EXPECT_EQ(list->front().msg_count, static_cast<std::int64_t>(std::string_view(c.roles).size())) << c.roles;
    }
}

TEST_F(ConsultationStore, DeletedArchivedConsultationIsRestoredToTheArchive) {
    four_incidents();
    ASSERT_EQ(call("sanbo_incident_restore", R"({"incidentId":3})"), "ok null");
    // Restoring takes away the deleted mark and leaves the archived one, so 3 is back beside 2 and
    // not among the active.
    EXPECT_EQ(ids(R"({"filter":"archived"})"), "3 2 ");
    EXPECT_EQ(ids(R"({"filter":"deleted"})"), "");
    ASSERT_EQ(call("sanbo_incident_unarchive", R"({"incidentId":3})"), "ok null");
    EXPECT_EQ(ids(R"({})"), "4 3 1 ");
    // An id that names nothing changes nothing and still succeeds.
    EXPECT_EQ(call("sanbo_incident_archive", R"({"incidentId":99})"), "ok null");
}

TEST_F(ConsultationStore, RenameTrimsAndBlankClears) {
    ASSERT_EQ(call("sanbo_start_incident"), "ok 1");
    // The title has a full-width space in front and an ordinary one behind; both have to go.
    ASSERT_EQ(call("sanbo_incident_rename", R"({"incidentId":1,"title":"　資金繰り "})"), "ok null");
    EXPECT_EQ(rows("SELECT title FROM incident"), std::vector<std::string>{"資金繰り"});
    ASSERT_EQ(call("sanbo_incident_rename", R"({"incidentId":1,"title":"  "})"), "ok null");
    EXPECT_EQ(rows("SELECT title FROM incident"), std::vector<std::string>{"NULL"});
    // Sets a title again first, so that the NULL below can come only from the call without a
    // title.
    ASSERT_EQ(call("sanbo_incident_rename", R"({"incidentId":1,"title":"x"})"), "ok null");
    ASSERT_EQ(call("sanbo_incident_rename", R"({"incidentId":1})"), "ok null");
    EXPECT_EQ(rows("SELECT title FROM incident"), std::vector<std::string>{"NULL"});
}

TEST_F(ConsultationStore, FinishSkipsBlankItemsAndTrimsTheOthers) {
    ASSERT_EQ(call("sanbo_start_incident", R"({"engine":"C","nextTopic":"話題"})"), "ok 1");
    // The first item is a lone full-width space and gets no row, so the single id returned belongs
    // to the second.
    EXPECT_EQ(call("sanbo_finish_incident", R"({"incidentId":1,"decisions":[{"what":"　"},{"what":" x ","deadline":""}]})"),
              R"(ok {"decision_ids":[1],"incident_id":1})");
    // Nothing between the first two bars means the deadline is stored as empty text; rows() would
    // print a null as NULL.
    EXPECT_EQ(rows("SELECT what, deadline, status, incident_id, decided_at FROM decision"),
              std::vector<std::string>{"x||open|1|2026-09-10 12:00:00"});
    EXPECT_EQ(rows("SELECT finished_at, engine FROM incident"), std::vector<std::string>{"2026-09-10 12:00:00|C"});
    // The brief carries the finished consultation's topic and its decision that is still open,
    // with the empty deadline kept as "".
    EXPECT_EQ(call("sanbo_previous_brief"),
              R"(ok {"incident_id":1,"happened_at":"2026-09-10 12:00:00","finished_at":"2026-09-10 12:00:00",)"
              R"("next_topic":"話題","open_decisions":[{"id":1,"what":"x","deadline":"","status":"open",)"
              R"("decided_at":"2026-09-10 12:00:00"}]})");
}

TEST_F(ConsultationStore, UnknownIncidentFailsOnTheForeignKey) {
    EXPECT_EQ(call("sanbo_previous_brief"), "ok null");
    // The decision row would point to incident 7, which does not exist, so the database refuses
    // it.
    EXPECT_EQ(call("sanbo_finish_incident", R"({"incidentId":7,"decisions":[{"what":"やる"}]})"),
              R"(error "DB エラー: FOREIGN KEY constraint failed")");
    // With no decisions no row refers to the incident, so the same unknown id succeeds.
    EXPECT_EQ(call("sanbo_finish_incident", R"({"incidentId":7,"decisions":[]})"),
              R"(ok {"decision_ids":[],"incident_id":7})");
    EXPECT_EQ(call("sanbo_history", R"({"incidentId":7})"), "ok []");
}

TEST_F(ConsultationStore, OverdueCountComparesDeadlinesAsText) {
    ASSERT_EQ(call("sanbo_start_incident"), "ok 1");
    // With today at 2026-09-10, "2026/09/01" differs from it first at the fifth character, where
    // "/" sorts after "-", so it counts as later. The empty text sorts before everything and is
    // overdue.
    ASSERT_EQ(call("sanbo_finish_incident",
                   R"({"incidentId":1,"decisions":[{"what":"a","deadline":"2026-09-10"},{"what":"b","deadline":"2026-09-11"},)"
                   R"({"what":"c","deadline":null},{"what":"d","deadline":""},{"what":"e","deadline":"2026/09/01"},)"
                   R"({"what":"f","deadline":"2026-09-01"}]})"),
              R"(ok {"decision_ids":[1,2,3,4,5,6],"incident_id":1})");
    // Today's (09-10), the empty text; not 09-11, NULL or the slashes; a
    // reported one no longer counts.
    ASSERT_EQ(call("sanbo_mark_decision", R"({"decisionId":6,"status":"done"})"), "ok null");
    // a, d and f are due by the text order, and f has been marked done, which leaves 2.
    EXPECT_EQ(call("sanbo_overdue_count"), "ok 2");
}

TEST_F(ConsultationStore, MarkDecisionRefusesAnUnknownStatus) {
    ASSERT_EQ(call("sanbo_start_incident"), "ok 1");
    ASSERT_EQ(call("sanbo_finish_incident", R"({"incidentId":1,"decisions":[{"what":"a"}]})"),
              R"(ok {"decision_ids":[1],"incident_id":1})");
    // The status is matched by exact case: "done" is accepted in the overdue test, "Done" is not.
    EXPECT_EQ(call("sanbo_mark_decision", R"({"decisionId":1,"status":"Done"})"),
              R"(error "その他: 未知の status: Done")");
    // The refused call must leave both columns as they were.
    EXPECT_EQ(rows("SELECT status, reported_at FROM decision"), std::vector<std::string>{"open|NULL"});
    EXPECT_EQ(call("sanbo_mark_decision", R"({"decisionId":1,"status":"carry_over"})"), "ok null");
    // Carrying a decision over also stamps reported_at, here with the fixed clock's time.
    EXPECT_EQ(rows("SELECT status, reported_at FROM decision"), std::vector<std::string>{"carry_over|2026-09-10 12:00:00"});
}

}  // namespace
