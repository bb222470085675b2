/*
 * Tests how statements are kept for reuse once they are handed back. Each test prepares a
 * statement on an in-memory database with Statement::prepare or prepare_bound and lets it go. It
 * then prepares the same text again and checks that the second use sees only its own bindings, a
 * fresh cursor, the current schema and the current connection. The fixture builds a table t
 * holding 1 to 4 before each test. The numbers helper binds one integer to ?1 and collects the
 * first column of every row. Scoped blocks end a statement's life so that the next prepare of that
 * text can get the kept one back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/sqlite.h"

namespace pastorium::store {
namespace {

// A statement handed back is kept for its text's next use; these are the ways a kept one could
// leak what it did last time into the next.
class KeptStatements : public ::testing::Test {
protected:
    // Each test gets a new in-memory database whose t holds 1, 2, 3 and 4, so every filter on ?1
    // has a known answer.
    void SetUp() override {
        auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(opened.ok()) << opened.error();
        connection_ = std::move(opened).value();
        ASSERT_TRUE(connection_.execute_batch("CREATE TABLE t(n INTEGER); "
                                              "INSERT INTO t VALUES (1), (2), (3), (4);")
                        .ok());
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    std::vector<std::int64_t> numbers(std::string_view sql, std::int64_t bound) {
        auto statement = Statement::prepare_bound(connection_, sql, bound);
        EXPECT_TRUE(statement.ok()) << statement.error();
        auto rows = statement->collect_rows([](const Statement& row) { return row.column_int(0); });
        EXPECT_TRUE(rows.ok()) << rows.error();
        return *rows;
    }

    Connection connection_;
};

// Three runs of one text with 2, 0 and 3 bound must give 3 and 4, then all four rows, then only 4,
// each answer belonging to the value just bound.
TEST_F(KeptStatements, AnswerForTheirNewValues) {
    const char* sql = "SELECT n FROM t WHERE n > ?1 ORDER BY n";
    EXPECT_EQ(numbers(sql, 2), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(numbers(sql, 0), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(numbers(sql, 3), (std::vector<std::int64_t>{4}));
}

// The first statement reads only one of four rows before it is dropped. The second prepare of the
// same text must start at row 1 again.
TEST_F(KeptStatements, StartAfreshWhenLeftHalfRead) {
    const char* sql = "SELECT n FROM t ORDER BY n";
    {
        auto statement = Statement::prepare(connection_, sql);
        ASSERT_TRUE(statement.ok());
        ASSERT_TRUE(*statement->step());
        EXPECT_EQ(*statement->column_int(0), 1);
    }
    {
        auto again = Statement::prepare(connection_, sql);
        ASSERT_TRUE(again.ok());
        ASSERT_TRUE(*again->step());
        EXPECT_EQ(*again->column_int(0), 1);
    }
    // Kept mid-read it would still hold the table, and the table could not be dropped.
    EXPECT_TRUE(connection_.execute_batch("DROP TABLE t").ok()) << connection_.last_error();
}

// After 5 was bound and the statement dropped, preparing the text with nothing bound must read
// NULL, so kept statements lose their bindings.
TEST_F(KeptStatements, HoldNoValueOfTheirLastRun) {
    {
        auto statement = Statement::prepare_bound(connection_, "SELECT ?1", std::int64_t{5});
        ASSERT_TRUE(statement.ok());
        ASSERT_TRUE(*statement->step());
    }
    auto unbound = Statement::prepare(connection_, "SELECT ?1");
    ASSERT_TRUE(unbound.ok());
    ASSERT_TRUE(*unbound->step());
    EXPECT_EQ(unbound->column_type(0), SQLITE_NULL);
}

// count(*) gives one row, 4 before the table is rebuilt and 1 after, so a statement compiled
// against the old t must not serve the new one.
TEST_F(KeptStatements, FollowTheSchema) {
    EXPECT_EQ(numbers("SELECT count(*) FROM t WHERE n > ?1", 0), (std::vector<std::int64_t>{4}));
    ASSERT_TRUE(connection_.execute_batch("DROP TABLE t; CREATE TABLE t(n INTEGER, m INTEGER); "
                                          "INSERT INTO t VALUES (9, 0);")
                    .ok());
    EXPECT_EQ(numbers("SELECT count(*) FROM t WHERE n > ?1", 0), (std::vector<std::int64_t>{1}));
}

// 150 texts over three rounds, each with its own constant, so some are asked for again after
// others have pushed them out; 100 + i checks that each answer comes from its own text.
TEST_F(KeptStatements, ManyTextsStayCorrectPastWhatIsKept) {
    for (int round = 0; round < 3; ++round)
        for (std::int64_t i = 0; i < 50; ++i)
            EXPECT_EQ(numbers("SELECT ?1 + " + std::to_string(i), 100), (std::vector<std::int64_t>{100 + i}));
}

TEST_F(KeptStatements, GoWithTheirConnection) {
    EXPECT_EQ(numbers("SELECT n FROM t WHERE n = ?1", 2), (std::vector<std::int64_t>{2}));
    auto other = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(other.ok());
    // The statements kept for the first database must not answer for the second.
    connection_ = std::move(other).value();
    ASSERT_TRUE(connection_.execute_batch("CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (2), (2);").ok());
    // The new table holds two rows of 2, so {2, 2} shows the query ran against the new database.
    EXPECT_EQ(numbers("SELECT n FROM t WHERE n = ?1", 2), (std::vector<std::int64_t>{2, 2}));
}

}  // namespace
}  // namespace pastorium::store
