/*
 * Runs the row readers, whole-result queries, parameterised statements and transactions of the
 * store against a real SQLite file, and checks both the values and the exact error texts. The
 * fixture opens a new database for each test and fills two small tables, one with a value of each
 * storage class and one with good and broken UTF-8. The reader tests step a prepared statement,
 * wrap its current row in a Row and pass that to a reader, so a Row is used only between two
 * steps. Later tests add tables of their own and put failures in on purpose: an interrupted step,
 * wrong parameter counts, a dropped transaction and a second connection that wants the write lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "temp_folder.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

using namespace base;
using namespace store;

namespace {

// Members are destroyed in reverse order, so db goes before folder and the connection is closed
// before the folder object ends. A test that adds members holding statements on db must declare
// them after it for the same reason.
struct RowsTest : ::testing::Test {
    test_support::TempFolder folder{"rows"};
    std::filesystem::path dir = folder.path();
    store::Db db;
    void SetUp() override {
        auto opened = store::open_db((dir / "t.db").string());
        ASSERT_TRUE(opened);
        db = std::move(*opened);
        // The values are inserted with their class spelled out: 5 is Integer, 5.0 Real, '5' Text
        // and x'35' a Blob holding the same byte as '5'. CAST of a blob to TEXT keeps its bytes as
        // they are, which is how broken UTF-8 gets into a text column.
        ASSERT_TRUE(store::run_script(db,
                               "CREATE TABLE v(n);"  // no affinity: each value keeps its class
                               "INSERT INTO v VALUES (NULL),(5),(5.0),('5'),(x'35'),('ok');"
                               "CREATE TABLE t(s TEXT);"
                               "INSERT INTO t VALUES (CAST(x'61ff62' AS TEXT)),(CAST(x'61e381' AS TEXT)),"
                               "(CAST(x'e3818261' AS TEXT));"));
    }

    // Gives one entry per row, in row order: "ok" where the reader returned a value, else the
    // detail of its error. A reader error does not stop the loop, so one call shows how a reader
    // treats each storage class.
    template <class T>
    std::vector<std::string> outcomes(const char* sql, const store::RowReader<T>& reader) {
        auto stmt = store::Stmt::prepare(db, sql);
        EXPECT_TRUE(stmt);
        std::vector<std::string> out;
        for (;;) {
            auto more = stmt->next_row();
            // A failed step and the end of the rows both leave the loop. A failure therefore shows
            // as a list shorter than expected, which the comparison in the test catches.
            if (!more || !*more) break;
            auto v = reader(store::Row{stmt->get()});
            out.push_back(v ? "ok" : v.error().detail);
        }
        return out;
    }
};

// Each expected list below has six entries in the order of the inserted rows, so a position in the
// list stands for one storage class. The readers convert almost nothing: '5' is not read as a
// number, and 5 is not read as text.
TEST_F(RowsTest, TypedReadMatrix) {
    // rows: NULL, 5, 5.0, '5', x'35', 'ok' in column `n`
    const char* q = "SELECT n FROM v ORDER BY rowid";
    auto err = [](const char* cls) { return std::string("Invalid column type ") + cls + " at index: 0, name: n"; };
    using V = std::vector<std::string>;
    EXPECT_EQ(outcomes<std::string>(q, [](store::Row r) { return store::read_text(r, 0); }),
              (V{err("Null"), err("Integer"), err("Real"), "ok", err("Blob"), "ok"}));
    // 5.0 is refused although it is a whole number: the storage class decides, not the value.
    EXPECT_EQ(outcomes<std::int64_t>(q, [](store::Row r) { return store::read_integer(r, 0); }),
              (V{err("Null"), "ok", err("Real"), err("Text"), err("Blob"), err("Text")}));
    // The one widening that is allowed: an Integer is accepted where a real is wanted, so both 5
    // and 5.0 pass.
    EXPECT_EQ(outcomes<double>(q, [](store::Row r) { return store::read_real(r, 0); }),
              (V{err("Null"), "ok", "ok", err("Text"), err("Blob"), err("Text")}));
    // The optional readers differ from the plain ones in the first entry alone: NULL becomes an
    // empty optional instead of an error, and a wrong class is still refused.
    EXPECT_EQ(outcomes<std::optional<std::string>>(q, [](store::Row r) { return store::read_opt_text(r, 0); }),
              (V{"ok", err("Integer"), err("Real"), "ok", err("Blob"), "ok"}));
    EXPECT_EQ(outcomes<std::optional<std::int64_t>>(q, [](store::Row r) { return store::read_opt_integer(r, 0); }),
              (V{"ok", "ok", err("Real"), err("Text"), err("Blob"), err("Text")}));
    EXPECT_EQ(outcomes<std::optional<double>>(q, [](store::Row r) { return store::read_opt_real(r, 0); }),
              (V{"ok", "ok", "ok", err("Text"), err("Blob"), err("Text")}));
    // The query has one column, so index 1 is past the end. This must be its own error, since
    // SQLite itself would hand back a NULL for such a column and the mistake would look like
    // missing data.
    EXPECT_EQ(outcomes<std::string>(q, [](store::Row r) { return store::read_text(r, 1); })[0], "Invalid column index: 1");
    // The name in the message is the one the result column carries, here the alias amount_x and
    // not the table's column n.
    EXPECT_EQ(outcomes<std::string>("SELECT n AS amount_x FROM v LIMIT 1", [](store::Row r) { return store::read_text(r, 0); })[0],
              "Invalid column type Null at index: 0, name: amount_x");
}

TEST_F(RowsTest, YenFiguresTakeARealRoundedHalfAwayFromZero) {
    struct Case {
        const char* value;  // an SQL literal
        std::string outcome;
    };
    const std::string real_error = "Invalid column type Real at index: 0, name: amount";
    // Halves move away from zero, so 2.5 gives 3 and not the even 2, and -0.5 gives -1.
    // 0.49999999999999994 is the largest double below one half; adding 0.5 and cutting off would
    // wrongly make it 1. The range is checked on the double: -2^63 is exact and fits, while
    // 9223372036854775807.0 rounds up to 2^63, one past the largest 64-bit integer, and is
    // refused. 9e999 becomes infinity and is refused in the same way.
    const Case cases[] = {
        {"1000", "1000"},
        {"1000.5", "1001"},
        {"-1000.5", "-1001"},
        {"1000.4", "1000"},
        {"0.5", "1"},
        {"-0.5", "-1"},
        {"2.5", "3"},
        {"0.49999999999999994", "0"},
        {"3000.0", "3000"},
        {"-9223372036854775808.0", "-9223372036854775808"},
        {"9223372036854775807.0", real_error},  // 2^63 once a double
        {"1e19", real_error},
        {"9e999", real_error},
        {"'1000'", "Invalid column type Text at index: 0, name: amount"},
        {"NULL", "Invalid column type Null at index: 0, name: amount"},
    };
    for (const auto& c : cases) {
        auto stmt = store::Stmt::prepare(db, "SELECT " + std::string(c.value) + " AS amount");
        ASSERT_TRUE(stmt) << c.value;
        // value_or(false) turns a failed step into "no row", so either one ends the test here
        // before the row is read.
        ASSERT_TRUE(stmt->next_row().value_or(false)) << c.value;
        auto yen = store::read_yen(store::Row{stmt->get()}, 0);
        EXPECT_EQ(yen ? std::to_string(*yen) : yen.error().detail, c.outcome) << c.value;
    }
    EXPECT_EQ(outcomes<std::int64_t>("SELECT 1", [](store::Row r) { return store::read_yen(r, 1); })[0],
              "Invalid column index: 1");
}

// In the first row 0xff at index 1 can never occur in UTF-8, so one byte is invalid. In the
// second, e3 81 at index 1 begins a three-byte character that the text ends too early, which is
// reported as incomplete instead. The third is a whole three-byte character followed by "a".
TEST_F(RowsTest, TextMustBeUtf8) {
    auto got = outcomes<std::string>("SELECT s FROM t ORDER BY rowid", [](store::Row r) { return store::read_text(r, 0); });
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index 1",
                       "Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 1",
                       "ok"}));
    auto stmt = store::Stmt::prepare(db, "SELECT s FROM t ORDER BY rowid");
    std::vector<std::string> texts;
    for (;;) {
        auto more = stmt->next_row();
        if (!more || !*more) break;
        // Two reads of the same row joined by a bar: column 0 holds the text, column 7 does not
        // exist. text_or_empty reports no error for broken UTF-8 or for a missing column; both
        // come out as the empty string.
        texts.push_back(store::text_or_empty(store::Row{stmt->get()}, 0) + "|" + store::text_or_empty(store::Row{stmt->get()}, 7));
    }
    // The literal is split after \x82 because a hex escape takes as many hex digits as follow, and
    // the "a" would be read as one of them.
    EXPECT_EQ(texts, (std::vector<std::string>{"|", "|", "\xe3\x81\x82" "a|"}));
}

TEST_F(RowsTest, GatheringAllReadableAndSingle) {
    store::RowReader<std::int64_t> ints = [](store::Row r) { return store::read_integer(r, 0); };
    auto all = store::Stmt::prepare(db, "SELECT n FROM v ORDER BY rowid");
    // query_all gives every row or an error. The first row is NULL, so the result is that row's
    // error and the readable 5 after it is not returned.
    auto all_rows = store::query_all(*all, ints);
    ASSERT_FALSE(all_rows);
    EXPECT_EQ(all_rows.error().detail, "Invalid column type Null at index: 0, name: n");

    auto readable = store::Stmt::prepare(db, "SELECT n FROM v ORDER BY rowid");
    // query_readable leaves out the rows its reader refuses. Of the six values only the Integer 5
    // passes read_integer, so one element remains.
    EXPECT_EQ(*store::query_readable(*readable, ints), (std::vector<std::int64_t>{5}));

    // No rows is an empty list for query_all but an error for query_one, which has no value to
    // give.
    auto none = store::Stmt::prepare(db, "SELECT n FROM v WHERE 0");
    EXPECT_TRUE(store::query_all(*none, ints)->empty());
    auto none2 = store::Stmt::prepare(db, "SELECT n FROM v WHERE 0");
    auto single = store::query_one(*none2, ints);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().detail, "Query returned no rows");

    // A statement that reached its end gives the end again and again, and can be run anew after a failure.
    auto s = store::Stmt::prepare(db, "SELECT 1");
    EXPECT_EQ(*s->next_row(), true);
    // A bare sqlite3_step after the end would start the statement again and return the row a
    // second time, so next_row has to hold on to the end itself.
    EXPECT_EQ(*s->next_row(), false);
    EXPECT_EQ(*s->next_row(), false);

    // table_info for a table that does not exist is not an SQL error but a result without rows, so
    // the list of names is empty.
    auto cols = store::Stmt::prepare(db, "PRAGMA table_info(nope)");
    store::RowReader<std::string> name = [](store::Row r) { return store::read_text(r, 1); };
    EXPECT_TRUE(store::query_readable(*cols, name)->empty());
}

// The engine stops a statement when the progress handler answers non-zero:
// here after the first row, so each query meets a failed step half-way.
TEST_F(RowsTest, AnInterruptedStepIsAnErrorInEveryQuery) {
    // 500 rows, 1 to 500, leave plenty of work after the first step for the progress handler to
    // interrupt.
    ASSERT_TRUE(store::run_script(db, "CREATE TABLE many(n INTEGER);"
                                      "INSERT INTO many WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                      "WHERE i < 500) SELECT i FROM c;"));
    store::RowReader<std::int64_t> ints = [](store::Row r) { return store::read_integer(r, 0); };
    struct Case {
        const char* name;
        std::function<std::expected<void, store::Error>(store::Stmt&)> run;
    };
    // The queries return different value types. This drops the value and keeps the error, so that
    // they fit one std::function signature.
    auto as_void = [](const auto& result) -> std::expected<void, store::Error> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const Case cases[] = {
        {"query_all", [&](store::Stmt& s) { return as_void(store::query_all(s, ints)); }},
        {"query_readable", [&](store::Stmt& s) { return as_void(store::query_readable(s, ints)); }},
        {"for_each_row", [&](store::Stmt& s) { return store::for_each_row(s, [](store::Row) {}); }},
    };
    for (const auto& c : cases) {
        auto stmt = store::Stmt::prepare(db, "SELECT n FROM many ORDER BY rowid");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE(stmt->next_row().value());  // the first row comes before the handler is set
        // With a period of 1 the handler is asked after about each instruction of SQLite's virtual
        // machine, so the next step is stopped before it can finish.
        sqlite3_progress_handler(db.get(), 1, [](void*) { return 1; }, nullptr);
        auto result = c.run(*stmt);
        // Removed straight after the query, because the handler belongs to the connection and
        // would also stop the first step of the next case.
        sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
        ASSERT_FALSE(result) << c.name;
        // query_readable skips rows it cannot read, but a failed step is not such a row: it must
        // surface as an error, or a cut-off list would pass for a full one.
        EXPECT_EQ(result.error().kind, store::Error::Kind::Db) << c.name;
        EXPECT_EQ(result.error().detail, "interrupted") << c.name;
    }
    // One value: the step of its only row fails.
    sqlite3_progress_handler(db.get(), 1, [](void*) { return 1; }, nullptr);
    auto sum = store::query_scalar(db, "SELECT SUM(n) FROM many", {}, store::read_integer);
    sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
    ASSERT_FALSE(sum);
    EXPECT_EQ(sum.error().detail, "interrupted");
    // The interruption leaves the connection usable. The same query now gives 500 * 501 / 2 =
    // 125250.
    EXPECT_EQ(*store::query_scalar(db, "SELECT SUM(n) FROM many", {}, store::read_integer), 125250);
}

TEST_F(RowsTest, FreeFormJsonRowsSortTheirKeys) {
    // price is declared without a type, so 1200.5 stays Real and 900 stays Integer.
    ASSERT_TRUE(store::run_script(db, "CREATE TABLE product(id INTEGER, name TEXT, price, ppm_quadrant TEXT, layer TEXT);"
                               "INSERT INTO product VALUES (1,'A',NULL,NULL,'x'),(2,'B',1200.5,NULL,NULL),(3,'C',900,'q',NULL);"));
    auto stmt = store::Stmt::prepare(db, "SELECT id, name, price, ppm_quadrant, layer FROM product ORDER BY id DESC");
    // Keys are matched to the result columns by position, so this list must keep the order of the
    // SELECT. The kind chosen for a key decides which storage classes are accepted; the Opt kinds
    // also take NULL.
    std::vector<store::JsonKey> keys{{"id", store::JsonColumn::Integer},
                              {"name", store::JsonColumn::Text},
                              {"price", store::JsonColumn::OptInteger},
                              {"ppm_quadrant", store::JsonColumn::OptText},
                              {"layer", store::JsonColumn::OptText}};
    // Ordered by id downwards, row 3 reads well and row 2 then fails, since 1200.5 is not an
    // integer. The whole query fails rather than rounding the price or dropping the row.
    auto all = store::query_all<base::Json>(*stmt, [&](store::Row r) { return store::read_json_row(r, keys); });
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().detail, "Invalid column type Real at index: 2, name: price");
    ASSERT_TRUE(store::run_script(db, "DELETE FROM product WHERE id=2"));
    auto again = store::Stmt::prepare(db, "SELECT id, name, price, ppm_quadrant, layer FROM product ORDER BY id DESC");
    auto rows = store::query_all<base::Json>(*again, [&](store::Row r) { return store::read_json_row(r, keys); });
    ASSERT_TRUE(rows);
    // The keys come out in alphabetical order, layer before name, although the SELECT names layer
    // last. The rows keep the order of the query.
    EXPECT_EQ(base::write_json(base::to_json(*rows)),
              R"([{"id":3,"layer":null,"name":"C","ppm_quadrant":"q","price":900},)"
              R"({"id":1,"layer":"x","name":"A","ppm_quadrant":null,"price":null}])");
}

TEST_F(RowsTest, ExecuteWithParamsCountsAndRefuses) {
    ASSERT_TRUE(store::run_script(db, "CREATE TABLE k(a TEXT, b INTEGER)"));
    // The answer is the number of rows changed.
    EXPECT_EQ(*store::execute_with_params(db, "INSERT INTO k VALUES (?1, ?2)", {std::string("x"), std::int64_t{1}}), 1);
    // One parameter for two placeholders is refused rather than leaving b NULL, and three are
    // refused rather than ignoring the last.
    EXPECT_FALSE(store::execute_with_params(db, "INSERT INTO k VALUES (?1, ?2)", {std::string("x")}));
    EXPECT_FALSE(store::execute_with_params(db, "INSERT INTO k VALUES (?1, ?2)",
                                     {std::string("x"), std::int64_t{1}, nullptr}));
    // A statement that returns rows is refused here; those go through the query functions.
    EXPECT_FALSE(store::execute_with_params(db, "SELECT * FROM k", {}));
    // The count of 1 also shows that the two refused inserts added nothing.
    EXPECT_EQ(*store::execute_with_params(db, "UPDATE k SET b = ?1", {std::int64_t{2}}), 1);
    auto count = store::Stmt::prepare(db, "SELECT COUNT(*) FROM k");
    store::RowReader<std::int64_t> ints = [](store::Row r) { return store::read_integer(r, 0); };
    EXPECT_EQ(*store::query_one(*count, ints), 1);

    // Transactions roll back unless committed.
    {
        // The transaction ends with this block. Without a commit its destructor rolls back, so the
        // count after it is still 1.
        auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(store::execute_with_params(db, "INSERT INTO k VALUES ('y', 3)", {}));
    }
    auto after = store::Stmt::prepare(db, "SELECT COUNT(*) FROM k");
    EXPECT_EQ(*store::query_one(*after, ints), 1);
    {
        auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
        ASSERT_TRUE(store::execute_with_params(db, "INSERT INTO k VALUES ('y', 3)", {}));
        // The commit has to come before the closing brace; the destructor then has nothing to undo
        // and the count becomes 2.
        ASSERT_TRUE(tx->commit());
    }
    auto committed = store::Stmt::prepare(db, "SELECT COUNT(*) FROM k");
    EXPECT_EQ(*store::query_one(*committed, ints), 2);
}

// A second connection to the same file tries to take the write lock while the first has a
// transaction open but has written nothing. Deferred has not asked for the lock yet, so the other
// gets it; Immediate took it at its start, so the other is turned away.
TEST_F(RowsTest, TransactionModeDecidesWhenTheWriteLockIsTaken) {
    struct Case {
        store::TxMode mode;
        bool other_writer_blocked_before_first_write;
    };
    const Case cases[] = {{store::TxMode::Deferred, false}, {store::TxMode::Immediate, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == store::TxMode::Immediate ? "immediate" : "deferred");
        auto other = store::open_db((dir / "t.db").string());
        ASSERT_TRUE(other);
        sqlite3_busy_timeout(other->get(), 0);  // answer at once, do not wait
        {
            auto tx = store::Transaction::begin(db, c.mode);
            ASSERT_TRUE(tx) << store::message(tx.error());
            auto begun = store::run_script(*other, "BEGIN IMMEDIATE");
            EXPECT_EQ(!begun, c.other_writer_blocked_before_first_write);
            // The other connection must give the lock back here. Left open, its transaction would
            // make the second BEGIN IMMEDIATE below fail as a nested one.
            if (begun) ASSERT_TRUE(store::run_script(*other, "ROLLBACK"));
            else EXPECT_EQ(begun.error().detail, store::kAnotherWriteText);
            // Dropped uncommitted: the lock goes with it.
        }
        // Success here shows that dropping the transaction released the lock, which matters in the
        // Immediate case.
        auto after = store::run_script(*other, "BEGIN IMMEDIATE");
        EXPECT_TRUE(after) << store::message(after.error());
        ASSERT_TRUE(store::run_script(*other, "ROLLBACK"));
    }
}

}  // namespace
