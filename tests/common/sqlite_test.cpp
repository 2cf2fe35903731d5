/*
 * Runs the SQLite wrapper against real database files and checks its transaction and savepoint
 * guards, statement cache, value binding, error texts and lock waiting. Connections are opened
 * through the fixture in a folder made for the test, so two opened under the same name share one
 * database file. Guards and borrowed statements sit in inner blocks because their destructors do
 * much of the work under test; the checks after the closing brace see the effect. Where the
 * wrapper's own answers are not enough, the raw handle is asked which statements SQLite still
 * holds.
 */
#include "common/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::sqlite {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class SqliteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable string, and dir_
    // takes it only once the folder exists. A fatal failure here makes gtest skip the test body.
    std::string tmpl = (fs::temp_directory_path() / "corvane-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Records a failure without ending the test, because gtest's ASSERT macros need a function
  // returning void. The caller then gets null.
  std::unique_ptr<Connection> open(const std::string& name, const OpenOptions& options = {}) {
    auto conn = Connection::open(path(name), options);
    EXPECT_TRUE(conn.has_value()) << conn.error().to_string();
    return conn ? std::move(*conn) : nullptr;
  }

  fs::path dir_;
};

// The table name is pasted into the SQL, as SQLite cannot bind an identifier. A failed query gives
// -1, which no real count can equal.
std::int64_t count(Connection& conn, const std::string& table) {
  auto n = conn.query_row("SELECT count(*) FROM " + table, {},
                          [](const Row& r) { return r.get_int(0); });
  EXPECT_TRUE(n.has_value()) << n.error().to_string();
  return n.value_or(-1);
}

// The SQL texts of every statement currently prepared on the connection,
// cached or in use.
std::multiset<std::string> live_statements(Connection& conn) {
  // A multiset keeps duplicates, so two statements compiled from the same text count as two.
  std::multiset<std::string> out;
  // Passing null asks SQLite for the connection's first statement; passing a statement asks for
  // the one after it. Finalised statements are no longer in this list.
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    out.insert(sqlite3_sql(s));
  }
  return out;
}

// ------------------------------------------------------------ transactions

using SqliteTransaction = SqliteFixture;

// The second insert reuses id 1 and fails, but the transaction stays open until the guard leaves
// scope and rolls back. The next mode can insert id 1 again only because the previous round left
// the table empty.
TEST_F(SqliteTransaction, GuardDroppedAfterFailedStatementRollsBack) {
  auto conn = open("t.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
  for (auto mode : {Transaction::Mode::Deferred, Transaction::Mode::Immediate,
                    Transaction::Mode::Exclusive}) {
    {
      auto tx = Transaction::begin(*conn, mode);
      ASSERT_TRUE(tx.has_value()) << tx.error().to_string();
      ASSERT_TRUE(conn->execute("INSERT INTO t (id, v) VALUES (?1, ?2)", {1, "a"}));
      auto dup = conn->execute("INSERT INTO t (id, v) VALUES (?1, ?2)", {1, "b"});
      ASSERT_FALSE(dup.has_value());
      EXPECT_EQ(dup.error().to_string(), "UNIQUE constraint failed: t.id");
      // This is an extended result code, so the error must carry more than the plain
      // SQLITE_CONSTRAINT. The text says UNIQUE even though the column is the primary key.
      EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
      EXPECT_TRUE(conn->in_transaction());
    }
    EXPECT_FALSE(conn->in_transaction());
    EXPECT_EQ(count(*conn, "t"), 0);
  }
}

TEST_F(SqliteTransaction, CommitPersistsForAnotherConnection) {
  auto conn = open("t.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v TEXT)"));
  {
    auto tx = Transaction::begin(*conn, Transaction::Mode::Immediate);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('x')"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit().has_value());  // already finished
  }
  // A second connection cannot see uncommitted rows of the first, so finding the row here proves
  // that it was committed.
  auto other = open("t.db");
  EXPECT_EQ(count(*other, "t"), 1);
}

// A deferred foreign key is checked at COMMIT (or at the release of the
// outermost savepoint). The statement fails and SQLite keeps the transaction
// open; the guard must still end it.
class SqliteFailedCommit : public SqliteFixture {
 protected:
  // The base SetUp must run first, since open() builds its path from dir_. Enforcement is switched
  // on explicitly because the deferred check at commit happens only with foreign keys on.
  void SetUp() override {
    SqliteFixture::SetUp();
    OpenOptions options;
    options.foreign_keys = true;
    conn_ = open("fk.db", options);
    ASSERT_TRUE(conn_->execute_batch(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER"
        " REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  }
  std::unique_ptr<Connection> conn_;
};

TEST_F(SqliteFailedCommit, TransactionGuardRollsBack) {
  {
    auto tx = Transaction::begin(*conn_);
    ASSERT_TRUE(tx.has_value());
    // No parent 42 exists, yet the insert succeeds: the constraint is deferred, so the error
    // appears only at commit.
    ASSERT_TRUE(conn_->execute("INSERT INTO child (id, parent_id) VALUES (1, 42)"));
    auto committed = tx->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().to_string(), "FOREIGN KEY constraint failed");
    // The failed commit has not ended the transaction. That is left to the guard's destructor,
    // which the checks after the block confirm.
    EXPECT_TRUE(conn_->in_transaction());
  }
  EXPECT_FALSE(conn_->in_transaction());
  EXPECT_EQ(count(*conn_, "child"), 0);
  // The connection is usable for a new transaction.
  auto again = Transaction::begin(*conn_, Transaction::Mode::Immediate);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  ASSERT_TRUE(again->commit());
}

// A savepoint opened outside a transaction starts one, and releasing it acts as the commit. After
// the failed release, rolling back to the savepoint would undo the row but leave the transaction
// open, so the in_transaction() check demands more than the row count does.
TEST_F(SqliteFailedCommit, OutermostSavepointGuardRollsBack) {
  {
    auto sp = Savepoint::begin(*conn_, "outer");
    ASSERT_TRUE(sp.has_value());
    ASSERT_TRUE(conn_->execute("INSERT INTO child (id, parent_id) VALUES (1, 42)"));
    auto released = sp->release();
    ASSERT_FALSE(released.has_value());
    EXPECT_EQ(released.error().to_string(), "FOREIGN KEY constraint failed");
  }
  EXPECT_FALSE(conn_->in_transaction());
  EXPECT_EQ(count(*conn_, "child"), 0);
}

TEST_F(SqliteTransaction, SavepointDroppedUndoesOnlyItsOwnWork) {
  auto conn = open("t.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v TEXT)"));
  auto tx = Transaction::begin(*conn);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('kept')"));
  {
    // The double quotes inside the name would end a quoted identifier early, so begin and the
    // rollback on drop both have to escape them.
    auto sp = Savepoint::begin(*conn, "odd \"name\"");
    ASSERT_TRUE(sp.has_value()) << sp.error().to_string();
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('undone')"));
  }
  {
    // Here the savepoint takes its default name. Releasing it inside the outer transaction keeps
    // its row but commits nothing yet, which is why in_transaction() still holds afterwards.
    auto sp = Savepoint::begin(*conn);
    ASSERT_TRUE(sp.has_value());
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('released')"));
    ASSERT_TRUE(sp->release());
  }
  EXPECT_TRUE(conn->in_transaction());
  ASSERT_TRUE(tx->commit());
  // Ordering by rowid gives insertion order, so the expected list shows that the middle row alone
  // is gone.
  auto rows = conn->query_map("SELECT v FROM t ORDER BY rowid", {},
                              [](const Row& r) { return r.get_text(0); });
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, (std::vector<std::string>{"kept", "released"}));
}

// ------------------------------------------------------- statement cache

using SqliteCache = SqliteFixture;

TEST_F(SqliteCache, EvictsLeastRecentlyUsedBeyondSixteen) {
  auto conn = open("c.db");
  // Each number gives a different SQL text and so a separate cache entry; a repeated number finds
  // its entry again.
  auto sql = [](int i) { return "SELECT " + std::to_string(i); };
  auto run = [&](int i) {
    auto v = conn->query_row(sql(i), {}, [](const Row& r) { return r.get_int(0); });
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    EXPECT_EQ(*v, i);
  };
  for (int i = 0; i < 16; ++i) {
    run(i);
  }
  // No statement is borrowed at this point, so the sixteen still alive are those the cache kept.
  EXPECT_EQ(live_statements(*conn).size(), 16u);
  run(0);   // now the most recently used
  run(16);  // a seventeenth: the least recently used (1) goes
  auto live = live_statements(*conn);
  EXPECT_EQ(live.size(), kStatementCacheCapacity);
  EXPECT_EQ(live.count(sql(0)), 1u);
  EXPECT_EQ(live.count(sql(1)), 0u);
  EXPECT_EQ(live.count(sql(16)), 1u);
  // Use order is now 2 to 15, then 0, then 16, so bringing 1 back pushes out another entry and the
  // total stays at the capacity.
  run(1);  // prepared again after eviction
  EXPECT_EQ(live_statements(*conn).size(), kStatementCacheCapacity);
}

// While the first statement is borrowed, the second request for the same text must compile its
// own; sharing one would let the second binding disturb the first. Once both are dropped a single
// copy remains, so the cache does not hoard duplicates.
TEST_F(SqliteCache, SameSqlBorrowedTwiceGetsTwoStatements) {
  auto conn = open("c.db");
  const std::string sql = "SELECT ?1";
  {
    auto a = conn->prepare_cached(sql);
    auto b = conn->prepare_cached(sql);
    ASSERT_TRUE(a.has_value() && b.has_value());
    ASSERT_NE(a->handle(), b->handle());
    ASSERT_TRUE(a->bind({1}));
    ASSERT_TRUE(b->bind({2}));
    // Both statements are left on a row when the block ends, so they go back in mid-run and the
    // later reset check has something to prove.
    ASSERT_EQ(a->step(), true);
    ASSERT_EQ(b->step(), true);
    EXPECT_EQ(a->row().get_int(0), 1);
    EXPECT_EQ(b->row().get_int(0), 2);
  }
  EXPECT_EQ(live_statements(*conn).count(sql), 1u);
  // A statement comes back from the cache reset and with its bindings cleared.
  auto again = conn->prepare_cached(sql);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(sqlite3_stmt_busy(again->handle()), 0);
  ASSERT_EQ(again->step(), true);
  // A parameter with no binding reads as NULL, so a leftover 1 or 2 from the earlier borrow would
  // show up here.
  EXPECT_TRUE(again->row().is_null(0));
}

// A statement from prepare() belongs to its holder alone and does not enter the cache, so dropping
// it leaves the connection with none.
TEST_F(SqliteCache, UncachedStatementIsFinalised) {
  auto conn = open("c.db");
  {
    auto s = conn->prepare("SELECT 1");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(live_statements(*conn).size(), 1u);
  }
  EXPECT_EQ(live_statements(*conn).size(), 0u);
}

// ------------------------------------------------------ statements, values

using SqliteStatement = SqliteFixture;

TEST_F(SqliteStatement, ParamsBindAndReadBackByStorageClass) {
  auto conn = open("v.db");
  // The column has no declared type, so SQLite does no conversion on insert and typeof() reports
  // the class that was bound.
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE v (x)"));
  struct Case {
    Param param;
    std::string type;
  };
  // The empty cases matter because SQLite binds NULL when given a null data pointer, and a default
  // string_view has one. Empty text and empty blobs must still arrive as text and blob, while a
  // null C string and an empty optional become NULL.
  const std::vector<Case> cases = {
      {nullptr, "null"},
      {std::int64_t{-7}, "integer"},
      {2.5, "real"},
      {std::string_view(), "text"},  // empty, not NULL
      {std::string("s"), "text"},
      {"literal", "text"},
      {Blob{}, "blob"},  // empty, not NULL
      {Blob{{0, 1, 2}}, "blob"},
      {std::optional<std::string>(), "null"},
      {std::optional<std::int64_t>(3), "integer"},
      {static_cast<const char*>(nullptr), "null"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn->execute("INSERT INTO v (x) VALUES (?1)", std::vector<Param>{c.param}));
  }
  auto types = conn->query_map("SELECT typeof(x) FROM v ORDER BY rowid", {},
                               [](const Row& r) { return r.get_text(0); });
  ASSERT_TRUE(types.has_value());
  ASSERT_EQ(types->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*types)[i], cases[i].type) << "case " << i;
  }

  // Parameters count from 1 but columns from 0, so ?3 is read at index 2. An unnamed result column
  // takes its expression as its name, hence the `?3` in the error text below.
  auto row = conn->query_row(
      "SELECT ?1, ?2, ?3, ?4, ?5, ?6",
      {std::int64_t{5}, 1.5, "é", Blob{{9}}, nullptr, std::int64_t{4}},
      [](const Row& r) -> Result<bool> {
        EXPECT_EQ(r.get_int(0), 5);
        EXPECT_EQ(r.get_double(1), 1.5);
        EXPECT_EQ(r.get_double(5), 4.0);  // an INTEGER reads as a double
        EXPECT_EQ(r.get_text(2), "é");
        EXPECT_EQ(r.get_blob(3), (std::vector<unsigned char>{9}));
        // The outer value() unwraps the read itself and the inner optional stands for NULL, so a
        // NULL column is a successful read with no content.
        EXPECT_EQ(r.get_opt_int(4).value(), std::nullopt);
        EXPECT_EQ(r.get_opt_text(4).value(), std::nullopt);
        EXPECT_EQ(r.get_opt_text(2).value(), std::optional<std::string>("é"));
        // Storage classes that do not match are refused.
        auto bad = r.get_int(2);
        EXPECT_FALSE(bad.has_value());
        if (!bad) {
          EXPECT_EQ(bad.error().kind, Error::Kind::InvalidColumnType);
          EXPECT_EQ(bad.error().to_string(),
                    "Invalid column type TEXT at index 2 (column `?3`), expected INTEGER");
        }
        // Only the optional getters take NULL, and a REAL is not narrowed to an integer: 1.5 at
        // index 1 is refused, although an INTEGER may be read as a double.
        EXPECT_FALSE(r.get_text(4).has_value());
        EXPECT_FALSE(r.get_opt_int(1).has_value());
        EXPECT_FALSE(r.get_int(6).has_value());  // no such column
        return true;
      });
  ASSERT_TRUE(row.has_value()) << row.error().to_string();
}

TEST_F(SqliteStatement, ExecuteStepsThroughRows) {
  auto conn = open("p.db");
  ASSERT_TRUE(conn->execute("PRAGMA user_version = 7"));
  // Running a statement that yields rows through execute() is not an error; the rows are simply
  // not handed back.
  EXPECT_TRUE(conn->execute("PRAGMA user_version").has_value());
  EXPECT_TRUE(conn->execute("SELECT 1 UNION ALL SELECT 2").has_value());
  // A statement run twice through execute() needs no reset in between.
  auto stmt = conn->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(stmt.has_value());
  EXPECT_TRUE(stmt->execute().has_value());
  EXPECT_TRUE(stmt->execute().has_value());
  auto v = conn->query_row("PRAGMA user_version", {}, [](const Row& r) { return r.get_int(0); });
  EXPECT_EQ(v, 7);
}

TEST_F(SqliteStatement, ErrorTexts) {
  auto conn = open("e.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v TEXT)"));
  // Takes results of different value types. An unexpected success becomes a marker text, so it
  // shows as a mismatch instead of reading an error that is not there.
  auto text_of = [](const auto& result) {
    return result.has_value() ? std::string("<no error>") : result.error().to_string();
  };
  auto no_rows = conn->query_row("SELECT v FROM t", {}, [](const Row& r) { return r.get_text(0); });
  // The path with a NUL is built with an explicit length of 6, as a plain literal would stop at
  // the NUL and hide it. The last entry has no message of its own and must fall back to SQLite's
  // text for the code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {text_of(no_rows), "Query returned no rows"},
      {Error::invalid_query().to_string(), "Query is not read-only"},
      {Error::invalid_parameter("state must be one of a, b").to_string(),
       "Invalid parameter name: state must be one of a, b"},
      {text_of(conn->execute("SELEC 1")), "near \"SELEC\": syntax error"},
      {text_of(conn->execute("SELECT * FROM missing")), "no such table: missing"},
      {text_of(conn->execute_batch("INSERT INTO missing VALUES (1)")), "no such table: missing"},
      {text_of(conn->execute("SELECT ?1, ?2", {1})),
       "wrong number of parameters: 1 given, the statement takes 2"},
      {text_of(conn->execute("SELECT 1; SELECT 2")),
       "more than one SQL statement given to prepare"},
      {text_of(conn->prepare("  -- nothing")), "no SQL statement to prepare"},
      {text_of(Connection::open(std::string("a\0b.db", 6))),
       "path contains a NUL byte at offset 1"},
      {text_of(Connection::open("\xff.db")), "path is not valid UTF-8"},
      {text_of(Connection::open(path("missing/dir/x.db"))), "unable to open database file"},
      {Error{Error::Kind::Sqlite, SQLITE_BUSY, {}}.to_string(), "database is locked"},
  };
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
  }
  // A trailing comment is not a second statement.
  EXPECT_TRUE(conn->execute("SELECT 1; -- done").has_value());
}

TEST_F(SqliteStatement, HostParameterLimitIsSqliteDefault) {
  auto conn = open("l.db");
  // Builds a query with n markers: in_list(3) gives SELECT 5 IN (?,?,?).
  auto in_list = [](int n) {
    std::string sql = "SELECT 5 IN (?";
    for (int i = 1; i < n; ++i) {
      sql += ",?";
    }
    return sql + ")";
  };
  auto too_many = conn->prepare(in_list(kMaxVariableNumber + 1));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().to_string(), "too many SQL variables");

  std::vector<Param> params(kMaxVariableNumber, Param{std::int64_t{0}});
  // Only the last parameter holds 5, so the query returns 1 only if the binding reached the very
  // end of the list.
  params.back() = std::int64_t{5};
  auto stmt = conn->prepare(in_list(kMaxVariableNumber));
  ASSERT_TRUE(stmt.has_value()) << stmt.error().to_string();
  ASSERT_TRUE(stmt->bind(params));
  ASSERT_EQ(stmt->step(), true);
  EXPECT_EQ(stmt->row().get_int(0), 1);
}

// SQLite keeps this setting per connection and not in the file, so the same database can be opened
// first without and then with enforcement.
TEST_F(SqliteStatement, ForeignKeysFollowOpenOptions) {
  for (bool on : {false, true}) {
    OpenOptions options;
    options.foreign_keys = on;
    auto conn = open("f.db", options);
    auto v = conn->query_row("PRAGMA foreign_keys", {}, [](const Row& r) { return r.get_int(0); });
    EXPECT_EQ(v, on ? 1 : 0);
  }
}

// ------------------------------------------------------------ busy timeout

using SqliteBusy = SqliteFixture;

TEST_F(SqliteBusy, WriterWaitsUpToTheTimeout) {
  auto holder = open("b.db");
  ASSERT_TRUE(holder->execute_batch("CREATE TABLE t (v)"));
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;

  // A time-out set on an open connection (as the poller does around its
  // heartbeat) takes the place of the one it was opened with.
  struct Case {
    std::optional<int> timeout_ms;
    milliseconds min_wait;
    bool set_after_open = false;
  };
  for (const Case& c : {Case{std::nullopt, milliseconds(0)}, Case{0, milliseconds(0)},
                        Case{150, milliseconds(150)}, Case{0, milliseconds(0), true},
                        Case{150, milliseconds(150), true}}) {
    SCOPED_TRACE(::testing::Message() << c.timeout_ms.value_or(-1) << (c.set_after_open ? " set after open" : ""));
    // The lock lasts for one round. Its guard rolls back at the end of the loop body, which frees
    // the file for the next case.
    auto lock = Transaction::begin(*holder, Transaction::Mode::Immediate);
    ASSERT_TRUE(lock.has_value());
    OpenOptions options;
    // Opening with 5000 ms makes a later setting that has no effect visible: the wait would run to
    // about 5 s, past the upper bounds of 2000 and 2150 ms checked below.
    options.busy_timeout_ms = c.set_after_open ? std::optional<int>(5000) : c.timeout_ms;
    auto waiter = open("b.db", options);
    if (c.set_after_open) {
      waiter->set_busy_timeout(*c.timeout_ms);
    }
    const auto start = Clock::now();
    auto tx = Transaction::begin(*waiter, Transaction::Mode::Immediate);
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(tx.has_value());
    EXPECT_EQ(tx.error().to_string(), "database is locked");
    // The low byte of an extended result code is the primary code, so any variant of SQLITE_BUSY
    // passes.
    EXPECT_EQ(tx.error().code & 0xff, SQLITE_BUSY);
    EXPECT_GE(waited, c.min_wait);
    EXPECT_LT(waited, c.min_wait + milliseconds(2000));
  }

  // With the default 5 s, a writer gets the lock once the holder commits.
  auto lock = Transaction::begin(*holder, Transaction::Mode::Immediate);
  ASSERT_TRUE(lock.has_value());
  ASSERT_TRUE(holder->execute("INSERT INTO t VALUES (1)"));
  auto waiter = open("b.db");
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(lock->commit());
  });
  auto tx = Transaction::begin(*waiter, Transaction::Mode::Immediate);
  // The join comes before any ASSERT, because an early return would destroy a running thread and
  // terminate the program. It also ends the thread's use of lock, which it holds by reference.
  release.join();
  ASSERT_TRUE(tx.has_value()) << tx.error().to_string();
  ASSERT_TRUE(waiter->execute("INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count(*holder, "t"), 2);
}

}  // namespace
}  // namespace corvane::sqlite
