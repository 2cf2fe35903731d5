// The program's one SQLite wrapper: connections with a small cache of prepared
// statements, typed binding and reading, and transaction guards that roll back
// whenever they are not committed (also after a failed COMMIT).
//
// A Connection is not safe for simultaneous use by two threads; its owner
// serialises access (the workspace connection sits behind AppState's mutex).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::sqlite {

// An error of the database layer. `to_string()` is the display text that
// commands answer: the library's own message for a failure of SQLite, or one of
// the fixed texts below.
struct Error {
  enum class Kind {
    Sqlite,               // a failure reported by SQLite; `message` is sqlite3_errmsg / errstr
    QueryReturnedNoRows,  // "Query returned no rows"
    InvalidQuery,         // "Query is not read-only"
    InvalidParameterName, // "Invalid parameter name: " + message
    InvalidColumnType,    // a column read as a type it does not hold; `message` says which
    InvalidPath,          // a path that is not valid UTF-8 or holds a NUL; `message` says which
  };
  Kind kind = Kind::Sqlite;
  int code = 0;  // SQLite's extended result code for Kind::Sqlite, else 0
  std::string message;

  std::string to_string() const;

  static Error no_rows() { return {Kind::QueryReturnedNoRows, 0, {}}; }
  static Error invalid_query() { return {Kind::InvalidQuery, 0, {}}; }
  static Error invalid_parameter(std::string msg) {
    return {Kind::InvalidParameterName, 0, std::move(msg)};
  }
};

template <class T>
using Result = std::expected<T, Error>;

struct Blob {
  std::vector<unsigned char> bytes;
};

// A parameter value. Text and blob parameters are bound as transient copies;
// an empty optional (and a null `const char*`) binds NULL. The `const char*`
// form lets a string literal be passed as it is (it would otherwise be
// ambiguous between the string types).
using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string_view, std::string,
                           Blob, std::optional<std::string>, std::optional<std::int64_t>,
                           const char*>;
using Params = std::initializer_list<Param>;

// One result row of a stepping statement; valid until the statement steps again.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  bool is_null(int index) const;
  // Typed reads refuse a value of another storage class with
  // Kind::InvalidColumnType (naming the index and the class found); the
  // optional forms take NULL; get_double also takes an INTEGER value. An index
  // outside the row gives the same kind of error.
  Result<std::int64_t> get_int(int index) const;
  Result<double> get_double(int index) const;
  Result<std::string> get_text(int index) const;
  Result<std::optional<std::int64_t>> get_opt_int(int index) const;
  Result<std::optional<std::string>> get_opt_text(int index) const;
  Result<std::vector<unsigned char>> get_blob(int index) const;

  // Unchecked reads, for a reader of many rows that checks each column's
  // storage class itself and turns to the typed reads above for the error of
  // a row it cannot take. REQUIRES: 0 <= index < column_count(); int_value on
  // an INTEGER column, text_view on a TEXT column. The view stays valid until
  // the statement steps or resets.
  enum class Storage { Integer, Real, Text, Blob, Null };
  Storage storage(int index) const;
  std::int64_t int_value(int index) const;
  std::string_view text_view(int index) const;

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement. Move-only; finalised on destruction unless it belongs
// to a connection's cache, in which case it is reset, its bindings cleared,
// and it is returned there.
// REQUIRES: destroyed before the Connection that made it.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Resets the statement, clears earlier bindings and binds `params` to ?1,
  // ?2, … in order. The number of params must equal the statement's parameter
  // count (its largest index), else an error (SQLITE_RANGE) and nothing bound.
  Result<void> bind(Params params);
  Result<void> bind(const std::vector<Param>& params);
  // Binds one parameter by its 1-based index (resetting the statement first
  // when it has been stepped; other bindings stay).
  Result<void> bind_at(int index, const Param& value);

  // Steps once: true with a row available through row(), false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  // Resets the statement so that it can run again with new bindings.
  void reset();

  // Runs to completion, stepping past any rows (so a PRAGMA that answers a
  // row runs too), resets, and returns sqlite3_changes() of the connection.
  Result<std::int64_t> execute();
  bool readonly() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, class StatementCache* cache, std::string sql);
  sqlite3_stmt* stmt_ = nullptr;
  class StatementCache* cache_ = nullptr;  // non-null when borrowed from a cache
  std::string sql_;                         // key in the cache
};

struct OpenOptions {
  // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
  int flags = 0x8046;
  // Busy time-out in milliseconds, by the clock; none leaves SQLite's default
  // (fail at once).
  std::optional<int> busy_timeout_ms = 5000;
  // Runs "PRAGMA foreign_keys = ON" after opening.
  bool foreign_keys = false;
};

// The statement cache's capacity; the least recently used entry is finalised
// when a seventeenth statement is cached.
inline constexpr std::size_t kStatementCacheCapacity = 16;

// The number of host parameters a statement may bind (SQLite's own default;
// Debian's build raises it, so every connection lowers it again).
inline constexpr int kMaxVariableNumber = 32766;

class Connection {
 public:
  // Opens `path` (a file name or a "file:" URI) with `options`. Refuses a path
  // that holds a NUL or is not valid UTF-8 with Kind::InvalidPath before
  // SQLite is called. Every connection uses extended result codes and allows
  // kMaxVariableNumber host parameters per statement.
  static Result<std::unique_ptr<Connection>> open(std::string_view path,
                                                  const OpenOptions& options = {});

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the file; an open transaction is rolled back by SQLite.
  // REQUIRES: no Statement, Transaction or Savepoint of it is alive.
  ~Connection();

  // Runs one or more statements without parameters (sqlite3_exec).
  Result<void> execute_batch(std::string_view sql);
  // Prepares, binds, runs to completion (stepping past rows) and returns the
  // number of changed rows. The statement goes through the cache.
  Result<std::int64_t> execute(std::string_view sql, Params params = {});
  Result<std::int64_t> execute(std::string_view sql, const std::vector<Param>& params);

  // A statement from the cache of 16 (prepared on a miss). It returns to the
  // cache when the Statement is destroyed. While one is borrowed, borrowing
  // the same SQL again prepares a second, independent statement.
  // `sql` must hold exactly one statement: an empty text or a second statement
  // after the first is refused (SQLITE_MISUSE).
  Result<Statement> prepare_cached(std::string_view sql);
  // A statement prepared for one use and finalised afterwards; same rules.
  Result<Statement> prepare(std::string_view sql);

  // Runs a query expected to give at least one row and maps the first with `f`
  // (a callable Row -> Result<T>); "Query returned no rows" when there is none.
  template <class F>
  auto query_row(std::string_view sql, Params params, F&& f)
      -> decltype(f(std::declval<const Row&>()));
  // Maps every row with `f` into a vector.
  // Like query_row, but no row gives none instead of "Query returned no rows".
  template <class F>
  auto query_optional_row(std::string_view sql, Params params, F&& f)
      -> Result<std::optional<typename decltype(f(std::declval<const Row&>()))::value_type>>;
  template <class F>
  auto query_map(std::string_view sql, Params params, F&& f)
      -> Result<std::vector<typename decltype(f(std::declval<const Row&>()))::value_type>>;

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;  // !sqlite3_get_autocommit
  sqlite3* handle() const { return db_; }

  // How long a statement waits for a lock that another connection holds
  // before it fails with SQLITE_BUSY; 0 fails at once.
  void set_busy_timeout(int ms);

 private:
  explicit Connection(sqlite3* db);
  static int wait_while_busy(void* self, int tries);
  sqlite3* db_ = nullptr;
  std::unique_ptr<class StatementCache> cache_;
  // The busy handler's time-out and the start of the wait under way.
  std::chrono::milliseconds busy_timeout_{0};
  std::chrono::steady_clock::time_point busy_since_{};
};

// A transaction guard. Begins on construction through `begin`; rolls back in
// its destructor unless commit() succeeded. A failed COMMIT leaves the guard
// armed, so the transaction is still rolled back. A rollback that fails in the
// destructor is reported as one stderr line. commit() or rollback() on a
// finished guard answers SQLITE_MISUSE.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate, Exclusive };

  static Result<Transaction> begin(Connection& conn, Mode mode = Mode::Deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  Result<void> rollback();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_ = nullptr;  // null once finished
};

// A savepoint guard, usable inside or outside a transaction; released by
// release(), rolled back to and released in its destructor otherwise (also
// after a failed release()). `name` is quoted as an identifier.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& conn, std::string name = "sp");

  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();

  Result<void> release();

 private:
  Savepoint(Connection* conn, std::string name) : conn_(conn), name_(std::move(name)) {}
  Connection* conn_ = nullptr;
  std::string name_;
};

// ---------------------------------------------------------------- templates

template <class F>
auto Connection::query_row(std::string_view sql, Params params, F&& f)
    -> decltype(f(std::declval<const Row&>())) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::unexpected(Error::no_rows());
  return f(stmt->row());
}

template <class F>
auto Connection::query_optional_row(std::string_view sql, Params params, F&& f)
    -> Result<std::optional<typename decltype(f(std::declval<const Row&>()))::value_type>> {
  using T = typename decltype(f(std::declval<const Row&>()))::value_type;
  auto stmt = prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::optional<T>{};
  auto v = f(stmt->row());
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

template <class F>
auto Connection::query_map(std::string_view sql, Params params, F&& f)
    -> Result<std::vector<typename decltype(f(std::declval<const Row&>()))::value_type>> {
  using T = typename decltype(f(std::declval<const Row&>()))::value_type;
  auto stmt = prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  std::vector<T> out;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    auto v = f(stmt->row());
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace corvane::sqlite
