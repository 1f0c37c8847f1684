/*
 * Holds the SQL for consultations, their messages and their decisions. Small helpers at the top
 * bind the values, run the statement and pass the first error up, so that most functions below are
 * one statement and its values. Reads go through row readers that take columns by position, which
 * ties each reader to the column order of its SELECT. A consultation's list state is not stored as
 * such: it follows from whether archived_at and deleted_at are NULL. A decision belongs to a
 * consultation through incident_id.
 */
#include "advisor/consultation_rows.hpp"

#include "base/text_readers.hpp"
#include "store/query.hpp"

namespace advisor {

namespace {

using store::Error;

// Drops the count of changed rows, so an update whose id matches no row succeeds like any other.
DbResult<void> run(const store::Db& db, std::string_view sql, const std::vector<store::SqlValue>& values) {
    auto changed = store::execute_with_params(db, sql, values);
    if (!changed) return std::unexpected(changed.error());
    return {};
}

// Absent text becomes nullptr, to be stored as NULL; an empty string stays an empty string.
store::SqlValue optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

DbResult<std::int64_t> insert(const store::Db& db, std::string_view sql, const std::vector<store::SqlValue>& values) {
    if (auto r = run(db, sql, values); !r) return std::unexpected(r.error());
    // SQLite keeps this id per connection, so it must be read before another insert runs on db,
    // and only after this one succeeded.
    return sqlite3_last_insert_rowid(db.get());
}

// A statement prepared with its values bound, or the database error.
DbResult<store::Stmt> prepared(const store::Db& db, std::string_view sql, const std::vector<store::SqlValue>& values) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(values); !b) return std::unexpected(b.error());
    return std::move(*stmt);
}

// The reader's positions must match the order of the columns selected in `sql`.
template <class T>
DbResult<std::vector<T>> all_rows(const store::Db& db, std::string_view sql, const std::vector<store::SqlValue>& values,
                                  const store::RowReader<T>& reader) {
    auto stmt = prepared(db, sql, values);
    if (!stmt) return std::unexpected(stmt.error());
    auto rows = store::query_all<T>(*stmt, reader);
    if (!rows) return std::unexpected(rows.error());
    return std::move(*rows);
}

DbResult<std::int64_t> single_count(const store::Db& db, std::string_view sql,
                                    const std::vector<store::SqlValue>& values) {
    // COUNT(*) yields a row even when nothing matches, so an empty table gives 0, not an error.
    auto n = store::query_scalar(db, sql, values, store::read_integer);
    if (!n) return std::unexpected(n.error());
    return *n;
}

// One optional text read from the first row; none on any failure.
std::optional<std::string> optional_text_of(const store::Db& db, std::string_view sql, std::int64_t id) {
    // The result has two layers, a possible error around a possibly NULL text; value_or folds both
    // into none.
    return store::query_scalar(db, sql, {id}, store::read_opt_text).value_or(std::nullopt);
}

// The list query of each filter; the whole statements are constants, only
// the limit is bound.
constexpr std::string_view kListHead =
    "SELECT i.id, i.happened_at, i.finished_at, i.next_topic, "
    "(SELECT COUNT(*) FROM sanbo_message m WHERE m.incident_id = i.id), "
    "(SELECT m2.body FROM sanbo_message m2 WHERE m2.incident_id = i.id AND m2.role = 'me' ORDER BY m2.id ASC LIMIT 1), "
    "i.title, i.archived_at, i.deleted_at, "
    "(SELECT COUNT(*) FROM sanbo_message q WHERE q.incident_id = i.id AND q.role = 'me' AND (SELECT a.role FROM "
    "sanbo_message a WHERE a.incident_id = i.id AND a.id > q.id ORDER BY a.id LIMIT 1) = 'ai') "
    "FROM incident i ";
// The three conditions divide the table without overlap: deleted_at outranks archived_at, so a row
// with both set stands only in the deleted list. count_incidents spells out the same conditions,
// and both places must change together or the counts will not fit the lists.
constexpr std::string_view kWhereDeleted = "WHERE i.deleted_at IS NOT NULL";
constexpr std::string_view kWhereArchived = "WHERE i.archived_at IS NOT NULL AND i.deleted_at IS NULL";
constexpr std::string_view kWhereActive = "WHERE i.archived_at IS NULL AND i.deleted_at IS NULL";
// Newest means the highest id, not the latest happened_at.
constexpr std::string_view kListTail = " ORDER BY i.id DESC LIMIT ?1";

// The filter only chooses between constants, so the caller's text never becomes part of the SQL.
std::string_view list_condition(std::string_view filter) {
    if (filter == "deleted") return kWhereDeleted;
    if (filter == "archived") return kWhereArchived;
    return kWhereActive;
}

// Positions follow the column list of kListHead: 0, 1, 4 and 9 are read as required values, the
// other six as optional texts. Adding or moving a column there means renumbering here. The first
// column that cannot be read fails the whole row.
store::RowRead<IncidentRow> read_incident_row(store::Row r) {
    IncidentRow row;
    auto id = store::read_integer(r, 0);
    if (!id) return std::unexpected(id.error());
    row.id = *id;
    auto happened = store::read_text(r, 1);
    if (!happened) return std::unexpected(happened.error());
    row.happened_at = std::move(*happened);
    auto count = store::read_integer(r, 4);
    if (!count) return std::unexpected(count.error());
    row.msg_count = *count;
    // Counts the "me" lines whose next line by id is from "ai". For me, me, ai, me the count is 1:
    // the first is followed by another "me" and the last by nothing.
    auto exchanges = store::read_integer(r, 9);
    if (!exchanges) return std::unexpected(exchanges.error());
    row.exchange_count = *exchanges;
    struct Opt {
        int pos;
        std::optional<std::string> IncidentRow::*member;
    };
    // Each position is paired with the field it fills, so one loop reads all six.
    const Opt texts[] = {{2, &IncidentRow::finished_at}, {3, &IncidentRow::next_topic}, {5, &IncidentRow::first_line},
                         {6, &IncidentRow::title},       {7, &IncidentRow::archived_at}, {8, &IncidentRow::deleted_at}};
    for (const auto& t : texts) {
        auto v = store::read_opt_text(r, t.pos);
        if (!v) return std::unexpected(v.error());
        row.*(t.member) = std::move(*v);
    }
    return row;
}

// Expects id, what, deadline, status and decided_at at positions 0 to 4, as load_previous_brief
// selects them. Only the deadline is read as optional.
store::RowRead<Decision> read_decision(store::Row r) {
    Decision d;
    auto id = store::read_integer(r, 0);
    if (!id) return std::unexpected(id.error());
    d.id = *id;
    auto what = store::read_text(r, 1);
    if (!what) return std::unexpected(what.error());
    d.what = std::move(*what);
    auto deadline = store::read_opt_text(r, 2);
    if (!deadline) return std::unexpected(deadline.error());
    d.deadline = std::move(*deadline);
    auto status = store::read_text(r, 3);
    if (!status) return std::unexpected(status.error());
    d.status = std::move(*status);
    auto decided = store::read_text(r, 4);
    if (!decided) return std::unexpected(decided.error());
    d.decided_at = std::move(*decided);
    return d;
}

}  // namespace

DbResult<std::int64_t> insert_incident(const store::Db& db, const std::string& happened_at,
                                       const std::optional<std::string>& next_topic,
                                       const std::optional<std::string>& prev_summary, const std::string& engine) {
    // The conversation id is not set here; keep_first_conversation adds it later.
    return insert(db,
                  "INSERT INTO incident (source, genre, happened_at, next_topic, prev_summary, engine) VALUES "
                  "('torvanel', 'operation', ?1, ?2, ?3, ?4)",
                  {happened_at, optional_text(next_topic), optional_text(prev_summary), engine});
}

DbResult<std::int64_t> insert_sanbo_message(const store::Db& db, std::int64_t incident_id, std::string_view role,
                                            const std::string& body,
                                            const std::optional<std::string>& dify_message_id) {
    // sent_at is not among the inserted columns, so its value is left to the table.
    return insert(db, "INSERT INTO sanbo_message (incident_id, role, body, dify_message_id) VALUES (?1, ?2, ?3, ?4)",
                  {incident_id, std::string(role), body, optional_text(dify_message_id)});
}

std::optional<std::string> conversation_of_incident(const store::Db& db, std::int64_t incident_id) {
    return optional_text_of(db, "SELECT conversation_id FROM incident WHERE id = ?1", incident_id);
}

std::string engine_of_incident(const store::Db& db, std::int64_t incident_id) {
    auto engine = optional_text_of(db, "SELECT engine FROM incident WHERE id = ?1", incident_id);
    // Callers get a usable engine text in each case and cannot tell a failed read from an unset
    // engine.
    return engine && !engine->empty() ? *engine : "A";
}

DbResult<void> keep_first_conversation(const store::Db& db, std::int64_t incident_id,
                                       const std::string& conversation_id) {
    // The test stands inside the UPDATE, so checking and writing are one step. With "a" stored, a
    // call with "b" changes nothing and still succeeds.
    return run(db,
               "UPDATE incident SET conversation_id = ?1 WHERE id = ?2 AND (conversation_id IS NULL OR "
               "conversation_id = '')",
               {conversation_id, incident_id});
}

DbResult<std::vector<SanboMessage>> load_incident_messages(const store::Db& db, std::int64_t incident_id) {
    return all_rows<SanboMessage>(
        db, "SELECT id, role, body, sent_at, dify_message_id FROM sanbo_message WHERE incident_id = ?1 ORDER BY id ASC",
        {incident_id}, [](store::Row r) -> store::RowRead<SanboMessage> {
            SanboMessage m;
            auto id = store::read_integer(r, 0);
            if (!id) return std::unexpected(id.error());
            m.id = *id;
            // Columns 1 to 3 go to entries 0 to 2, so this order must stay that of the SELECT.
            std::string* texts[] = {&m.role, &m.body, &m.sent_at};
            for (int pos = 1; pos <= 3; ++pos) {
                auto t = store::read_text(r, pos);
                if (!t) return std::unexpected(t.error());
                *texts[pos - 1] = std::move(*t);
            }
            auto dify = store::read_opt_text(r, 4);
            if (!dify) return std::unexpected(dify.error());
            m.dify_message_id = std::move(*dify);
            return m;
        });
}

DbResult<std::vector<IncidentRow>> list_incidents(const store::Db& db, std::int64_t limit, std::string_view filter) {
    std::string sql;
    // The head ends with a space and the tail begins with one, so a condition needs neither.
    sql.append(kListHead).append(list_condition(filter)).append(kListTail);
    return all_rows<IncidentRow>(db, sql, {limit}, read_incident_row);
}

// One failed count fails the whole call; partly filled counts are not returned.
DbResult<IncidentCounts> count_incidents(const store::Db& db) {
    IncidentCounts counts;
    auto active = single_count(db, "SELECT COUNT(*) FROM incident WHERE archived_at IS NULL AND deleted_at IS NULL", {});
    if (!active) return std::unexpected(active.error());
    auto archived =
        single_count(db, "SELECT COUNT(*) FROM incident WHERE archived_at IS NOT NULL AND deleted_at IS NULL", {});
    if (!archived) return std::unexpected(archived.error());
    auto deleted = single_count(db, "SELECT COUNT(*) FROM incident WHERE deleted_at IS NOT NULL", {});
    if (!deleted) return std::unexpected(deleted.error());
    // Filled by position, so the order must stay that of the fields in IncidentCounts.
    return IncidentCounts{*active, *archived, *deleted};
}

DbResult<std::vector<std::int64_t>> finish_incident(const store::Db& db, std::int64_t incident_id,
                                                    const std::string& now, const std::vector<DecisionInput>& items) {
    // Sets the finishing time before any decision is added, so it is stored even when the list is
    // empty or holds only blank items.
    if (auto r = run(db, "UPDATE incident SET finished_at = ?1 WHERE id = ?2", {now, incident_id}); !r)
        return std::unexpected(r.error());
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        auto what = base::trim_unicode(item.what);
        // Skipped items leave no gap in the ids returned: three items with a blank one in the
        // middle give two ids. Match them to the items with that in mind.
        if (what.empty()) continue;
        auto id = insert(db,
                         "INSERT INTO decision (source, genre, decided_at, what, deadline, status, incident_id) "
                         "VALUES ('torvanel', 'operation', ?1, ?2, ?3, 'open', ?4)",
                         {now, std::string(what), optional_text(item.deadline), incident_id});
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
    }
    return ids;
}

DbResult<void> rename_incident(const store::Db& db, std::int64_t incident_id,
                               const std::optional<std::string>& title) {
    return run(db, "UPDATE incident SET title = ?1 WHERE id = ?2", {optional_text(base::text_for_insert(title)), incident_id});
}

DbResult<void> move_incident(const store::Db& db, std::int64_t incident_id, IncidentMove move, const std::string& now) {
    switch (move) {
        case IncidentMove::Archive:
            return run(db, "UPDATE incident SET archived_at = ?1 WHERE id = ?2", {now, incident_id});
        case IncidentMove::Unarchive:
            return run(db, "UPDATE incident SET archived_at = NULL WHERE id = ?1", {incident_id});
        // Only marks the row. archived_at is left alone, so an archived consultation that is
        // deleted and then restored returns to the archived list, not the active one.
        case IncidentMove::Delete:
            return run(db, "UPDATE incident SET deleted_at = ?1 WHERE id = ?2", {now, incident_id});
        case IncidentMove::Restore:
            return run(db, "UPDATE incident SET deleted_at = NULL WHERE id = ?1", {incident_id});
    }
    // Not reached for the four named moves, since each case returns.
    return {};
}

DbResult<void> set_decision_status(const store::Db& db, std::int64_t decision_id, std::string_view status,
                                   const std::string& now) {
    // The words are matched exactly, case included. count_overdue_decisions looks for 'open', so a
    // changed spelling must be changed there too.
    if (status != "open" && status != "done" && status != "failed" && status != "carry_over")
        return std::unexpected(Error::other("未知の status: " + std::string(status)));
    // reported_at is written for each status, also when a decision is set back to "open".
    return run(db, "UPDATE decision SET status = ?1, reported_at = ?2 WHERE id = ?3",
               {std::string(status), now, decision_id});
}

DbResult<std::optional<PreviousBrief>> load_previous_brief(const store::Db& db) {
    // The highest id wins, not the latest finishing time: if 5 is finished after 7, the brief is
    // still that of 7.
    auto stmt = store::Stmt::prepare(
        db, "SELECT id, happened_at, finished_at, next_topic FROM incident WHERE finished_at IS NOT NULL ORDER BY id "
            "DESC LIMIT 1");
    if (!stmt) return std::nullopt;
    auto head = store::query_one<PreviousBrief>(*stmt, [](store::Row r) -> store::RowRead<PreviousBrief> {
        PreviousBrief brief;
        auto id = store::read_integer(r, 0);
        if (!id) return std::unexpected(id.error());
        brief.incident_id = *id;
        // All three texts are read as optional, so a NULL in one of them does not lose the brief.
        std::optional<std::string>* texts[] = {&brief.happened_at, &brief.finished_at, &brief.next_topic};
        for (int pos = 1; pos <= 3; ++pos) {
            auto t = store::read_opt_text(r, pos);
            if (!t) return std::unexpected(t.error());
            *texts[pos - 1] = std::move(*t);
        }
        return brief;
    });
    // Having no finished consultation and failing to read one both end as none, while a failure on
    // the decisions below is returned as an error.
    if (!head) return std::nullopt;
    auto decisions = all_rows<Decision>(
        db, "SELECT id, what, deadline, status, decided_at FROM decision WHERE incident_id = ?1 ORDER BY id ASC",
        {head->incident_id}, read_decision);
    if (!decisions) return std::unexpected(decisions.error());
    head->open_decisions = std::move(*decisions);
    return std::optional(std::move(*head));
}

// A deadline equal to `today` counts. Text order is date order only while both are written year
// first with padded numbers: month "3" would sort after "10", where "03" sorts before it.
// Decisions without a deadline are left out.
DbResult<std::int64_t> count_overdue_decisions(const store::Db& db, const std::string& today) {
    return single_count(
        db, "SELECT COUNT(*) FROM decision WHERE status = 'open' AND deadline IS NOT NULL AND deadline <= ?1", {today});
}

}  // namespace advisor
